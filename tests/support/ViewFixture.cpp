#include "support/ViewFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "presentation/ZantrelView.h"
#include "shell/ZantrelDoc.h"

ViewFixture::ViewFixture(std::vector<zantrel::SimulatedUnitConfig> units)
    : m_backend(std::make_shared<zantrel::SimulatedBackend>(std::move(units)))
{
    zantrel::SetDeviceBackends({m_backend});
    m_previousHandler = SetMessageHandler([this](const MessageRequest& request) {
        m_messages.push_back(request);
        if (request.buttons != MessageButtons::YesNo) return MessageAnswer::Ok;
        if (m_answers.empty()) return MessageAnswer::No;
        const MessageAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
    m_document = std::make_unique<CZantrelDoc>();
    m_view = std::make_unique<CZantrelView>(*m_document);
    m_view->resize(kViewWidth, kViewHeight);
}

ViewFixture::~ViewFixture()
{
    DestroyView();
    SetMessageHandler(m_previousHandler);
    zantrel::SetDeviceBackends({});
}

void ViewFixture::Start()
{
    m_view->OnInitialUpdate();
    m_view->show();
    ProcessEvents(std::chrono::milliseconds(50));
}

std::shared_ptr<zantrel::SimulatedUnit> ViewFixture::Unit(std::size_t index)
{
    return m_backend->Units().at(index);
}

bool ViewFixture::WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > timeout.count()) return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void ViewFixture::ProcessEvents(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

QImage ViewFixture::Grab()
{
    return m_view->grab().toImage();
}

void ViewFixture::DestroyView()
{
    m_view.reset();
}
