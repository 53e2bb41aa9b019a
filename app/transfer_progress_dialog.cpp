/*
 * A progress dialog from 0 to 100 without a cancel button, whose lock flag is tested both in
 * reject() and in closeEvent(); the owner has to unlock it before either can dismiss it.
 */
#include "transfer_progress_dialog.h"

#include <QCloseEvent>

TransferProgressDialog::TransferProgressDialog(QWidget* parent)
    : QProgressDialog(QString(), QString(), 0, 100, parent)
{
    setWindowModality(Qt::WindowModal);
    setCancelButton(nullptr);
}

void TransferProgressDialog::setLocked(bool isLocked)
{
    _isLocked = isLocked;
}

bool TransferProgressDialog::isLocked() const
{
    return _isLocked;
}

void TransferProgressDialog::reject()
{
    // Escape ends here.
    if (_isLocked)
        return;
    QProgressDialog::reject();
}

void TransferProgressDialog::closeEvent(QCloseEvent* event)
{
    if (_isLocked) {
        event->ignore();
        return;
    }
    QProgressDialog::closeEvent(event);
}
