/*
 * Builds the chain from simulated backend to bench, followed unit and view, each made from the one
 * before. The message handler and the backend list are process-wide, so the fixture replaces them
 * first and puts back the handler and empties the list last. Tests drive the view and then read
 * the recorded messages and opened files.
 */
#include "support/ViewFixture.h"

#include <QPrinter>

#include "operations/PrintJob.h"
#include "presentation/ZantrelView.h"
#include "session/FollowedUnit.h"
#include "session/MeterBench.h"
#include "support/ViewControls.h"

ViewFixture::ViewFixture(std::vector<zantrel::SimulatedUnitConfig> units)
    : m_backend(std::make_shared<zantrel::SimulatedBackend>(std::move(units)))
{
    zantrel::SetDeviceBackends({m_backend});
    m_previousHandler = SetMessageHandler([this](const MessageRequest& request) {
        m_messages.push_back(request);
        // Only Yes/No questions use up an answer. With one Yes queued, an OK box and two questions
        // get Ok, Yes and No.
        if (request.buttons != MessageButtons::YesNo) return MessageAnswer::Ok;
        if (m_answers.empty()) return MessageAnswer::No;
        const MessageAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
    m_bench = std::make_unique<MeterBench>();
    m_followed = std::make_unique<FollowedUnit>(*m_bench);
    m_view = std::make_unique<CZantrelView>(*m_followed, m_snapshot,
                                            []() -> QPrinter& { return ProcessPrinter(); });
    m_view->SetLogFileOpener([this](const QString& path) { m_openedFiles.push_back(path); });
    m_view->resize(kViewWidth, kViewHeight);
}

ViewFixture::~ViewFixture()
{
    // Closing comes first, so a message box raised meanwhile still reaches this fixture's handler.
    Close();
    SetMessageHandler(m_previousHandler);
    zantrel::SetDeviceBackends({});
}

void ViewFixture::Start()
{
    m_view->OnInitialUpdate();
    m_bench->Start();
    m_view->StartFollowing();
    m_view->show();
    // The result is dropped, so a test can also start with a unit that fails to connect.
    WaitUntilSettled();
    ProcessEvents(std::chrono::milliseconds(50));
}

bool ViewFixture::WaitUntilSettled(std::chrono::milliseconds timeout)
{
    ::WaitFor(
        [this] {
            // Asked for at each poll because the followed session can change. No session counts as
            // settled, which ends the wait at once.
            const MeterSession* session = m_followed->Session();
            return session == nullptr || session->State().link != UnitLink::Opening;
        },
        timeout);
    return m_followed->IsConnected();
}

std::shared_ptr<zantrel::SimulatedUnit> ViewFixture::Unit(std::size_t index)
{
    return m_backend->Units().at(index);
}

QImage ViewFixture::Grab()
{
    return m_view->grab().toImage();
}

void ViewFixture::Close()
{
    // The bench closes while the view and followed unit still exist; then users are destroyed
    // before what they use. The pointers end up null, so the destructor's second call does
    // nothing.
    if (m_bench) m_bench->Close();
    m_view.reset();
    m_followed.reset();
    m_bench.reset();
}

std::vector<std::string> UnitBoxTexts(const CZantrelView& view)
{
    std::vector<std::string> texts;
    // Same order as kUnitBoxPlaceholders, so the two vectors compare element by element; index 5
    // is the frequency in both.
    for (ViewControlId box : {kIdEditSerial, kIdEditCalDate, kIdEditFreqRange, kIdEditResolution,
                              kIdEditFirmware, kIdEditFrequency, kIdEditCableLoss})
        texts.push_back(Edit(view, box).text().toStdString());
    return texts;
}
