// A main view on simulated units, for tests: message boxes are recorded and answered,
// the selection of one of several units is scripted, and the view can be grabbed.
#pragma once

#include <QImage>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "controls/MessageBoxes.h"
#include "platform/SimulatedBackend.h"

class CZantrelDoc;
class CZantrelView;

class ViewFixture {
public:
    // The view's client size inside the 768 x 532 main window.
    static constexpr int kViewWidth = 768;
    static constexpr int kViewHeight = 465;

    explicit ViewFixture(std::vector<zantrel::SimulatedUnitConfig> units = {{}});
    ~ViewFixture();
    ViewFixture(const ViewFixture&) = delete;
    ViewFixture& operator=(const ViewFixture&) = delete;

    // Creates controls, starts the link and connects, as the program does at start-up.
    void Start();

    CZantrelView& View() { return *m_view; }
    CZantrelDoc& Document() { return *m_document; }
    zantrel::SimulatedBackend& Backend() { return *m_backend; }
    std::shared_ptr<zantrel::SimulatedUnit> Unit(std::size_t index = 0);

    // Runs the event loop until cond holds or the timeout passes; returns cond().
    bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout);
    void ProcessEvents(std::chrono::milliseconds duration);
    // Paints the view (and its children) off-screen as the screen would show it.
    QImage Grab();
    // Destroys the view now (the fixture's destructor does it otherwise).
    void DestroyView();

    // Every message box shown, in order. Yes/No questions take their answer from
    // m_answers (front first), or No when it is empty.
    std::vector<MessageRequest> m_messages;
    std::deque<MessageAnswer> m_answers;

private:
    std::shared_ptr<zantrel::SimulatedBackend> m_backend;
    std::unique_ptr<CZantrelDoc> m_document;
    std::unique_ptr<CZantrelView> m_view;
    MessageHandler m_previousHandler;
};
