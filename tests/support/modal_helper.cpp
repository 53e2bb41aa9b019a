/*
 * Answers modal widgets from a timer, which keeps firing inside the nested event loop of an
 * exec(). accept() and reject() queue an answer and start the timer; poll() drops expired answers,
 * finds the active modal widget, then fills, records and answers it with the oldest one. Answers
 * are matched by order alone, so they must be queued in the order the boxes will open.
 */
#include "modal_helper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace {

// Milliseconds since the first call, the common time base of the deadlines set when queueing and
// checked in poll().
qint64 nowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

ModalHelper::ModalHelper(QObject* parent)
    : QObject(parent)
{
    _timer.setInterval(kPollIntervalMs);
    connect(&_timer, &QTimer::timeout, this, &ModalHelper::poll);
}

ModalHelper::~ModalHelper() = default;

void ModalHelper::accept(Fill fill, int timeoutMs)
{
    // The time runs from queueing, not from the previous answer: two answers queued together with
    // 10000 ms both expire after 10 s, even if the second box opens late.
    _pending.append({true, std::move(fill), nowMs() + timeoutMs});
    _timer.start();
}

void ModalHelper::reject(Fill fill, int timeoutMs)
{
    _pending.append({false, std::move(fill), nowMs() + timeoutMs});
    _timer.start();
}

bool ModalHelper::waitAnswered(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The count covers the helper's whole life, so a second wait for one more box must pass 2, not
    // 1.
    while (_records.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, kPollIntervalMs);
    return _records.size() >= count;
}

void ModalHelper::fillText(QWidget* widget, const QString& text)
{
    if (auto* input = qobject_cast<QInputDialog*>(widget)) {
        input->setTextValue(text);
        return;
    }
    if (auto* edit = widget->findChild<QLineEdit*>())
        edit->setText(text);
}

void ModalHelper::fillFileName(QWidget* widget, const QString& path)
{
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (!dialog)
        return;
    dialog->selectFile(path);
    if (auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        nameEdit->setText(path);
}

void ModalHelper::poll()
{
    const qint64 now = nowMs();
    // Only the front is checked: a short deadline behind a longer one takes effect once the answer
    // in front is gone.
    while (!_pending.isEmpty() && _pending.first().deadlineMs < now) {
        _pending.removeFirst();
        ++_missed;
    }
    if (_pending.isEmpty()) {
        _timer.stop();
        return;
    }
    QWidget* widget = QApplication::activeModalWidget();
    // A box that was just answered can stay on the modal stack until its exec() unwinds. A progress
    // dialog only shows that work runs: it is never the box an answer is meant for.
    if (!widget || !widget->isVisible() || widget == _lastAnswered || qobject_cast<QProgressDialog*>(widget))
        return;
    // Taken off the queue before fill and answer run, since either may run events and re-enter
    // poll(), which would use the same answer twice.
    const Pending pending = _pending.takeFirst();
    if (pending.fill)
        pending.fill(widget);
    // Described after the fill but before the answer, which may destroy the widget.
    Record record = describe(widget);
    record.accepted = pending.accept;
    _records.append(record);
    // Set before the click, so a nested poll() passes this box over. The QPointer turns null when
    // the box is deleted, so a new box at the same address is still answered.
    _lastAnswered = widget;
    answer(widget, pending.accept);
    if (_pending.isEmpty())
        _timer.stop();
}

ModalHelper::Record ModalHelper::describe(QWidget* widget)
{
    Record record;
    record.className = QString::fromLatin1(widget->metaObject()->className());
    record.title = widget->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        record.text = box->text();
        record.icon = box->icon();
    } else if (auto* input = qobject_cast<QInputDialog*>(widget)) {
        record.text = input->labelText();
        record.items = input->comboBoxItems();
    }
    return record;
}

void ModalHelper::answer(QWidget* widget, bool accept)
{
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        const QList<QAbstractButton*> buttons = box->buttons();
        const QList<QMessageBox::ButtonRole> roles = accept
            ? QList<QMessageBox::ButtonRole>{QMessageBox::AcceptRole, QMessageBox::YesRole, QMessageBox::ApplyRole}
            : QList<QMessageBox::ButtonRole>{QMessageBox::RejectRole, QMessageBox::NoRole};
        // Roles come first, buttons second: a box with Yes and Ok buttons gets Ok clicked,
        // whatever their order. Clicking, unlike accept(), also sets clickedButton().
        for (QMessageBox::ButtonRole role : roles)
            for (QAbstractButton* button : buttons)
                if (box->buttonRole(button) == role) {
                    button->click();
                    return;
                }
        if (!accept && box->escapeButton()) {
            box->escapeButton()->click();
            return;
        }
        // An accept that matched no role takes the first button; a reject without a match falls
        // through to QDialog::reject() below.
        if (!buttons.isEmpty() && accept) {
            buttons.first()->click();
            return;
        }
    }
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        if (accept)
            dialog->accept();
        else
            dialog->reject();
        return;
    }
    // A modal widget that is no dialog has no result to set, so both answers just close it.
    widget->close();
}
