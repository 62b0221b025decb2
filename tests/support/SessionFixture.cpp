#include "support/SessionFixture.h"

SessionFixture::SessionFixture(std::vector<zantrel::SimulatedUnitConfig> units)
    : m_backend(std::make_shared<zantrel::SimulatedBackend>(std::move(units)))
{
    zantrel::SetDeviceBackends({m_backend});
    m_session = std::make_unique<MeterSession>();
    QObject::connect(m_session.get(), &MeterSession::notice,
                     [this](const SessionNotice& notice) { m_notices.push_back(notice); });
    m_session->m_askQuestion = [this](const SessionNotice& question) {
        m_questions.push_back(question);
        if (m_answers.empty()) return false;
        const bool answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    };
}

SessionFixture::~SessionFixture()
{
    DestroySession();
    zantrel::SetDeviceBackends({});
}

std::shared_ptr<zantrel::SimulatedUnit> SessionFixture::Unit(std::size_t index)
{
    return m_backend->Units().at(index);
}

std::vector<QString> SessionFixture::NoticeTexts() const
{
    std::vector<QString> texts;
    for (const SessionNotice& notice : m_notices) texts.push_back(notice.text);
    return texts;
}

void SessionFixture::DestroySession()
{
    m_session.reset();
}
