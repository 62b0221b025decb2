#include "operations/BusyIndicator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Neither Escape nor the desktop's close request may end the wait early: the command that
// shows the notice removes it.
class BusyNotice : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

BusyIndicator::BusyIndicator(QWidget* owner, const QString& text)
{
    QWidget* window = owner ? owner->window() : nullptr;
    m_notice = new BusyNotice(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_notice->setObjectName(QStringLiteral("busyIndicator"));
    m_notice->setWindowTitle(window ? window->windowTitle() : QString());
    // Application-modal: the main window and its menus take no input meanwhile.
    m_notice->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(m_notice);
    layout->addWidget(new QLabel(text, m_notice));
    m_notice->adjustSize();
    // Over the middle of the main window, where the operator looks for the answer.
    if (window) m_notice->move(window->geometry().center() - m_notice->rect().center());
    m_notice->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyIndicator::~BusyIndicator()
{
    QApplication::restoreOverrideCursor();
    delete m_notice.data();
}
