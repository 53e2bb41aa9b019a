#pragma once

#include <QProgressDialog>

class QCloseEvent;

// Window-modal progress of a transfer to the hand. While locked, neither Escape nor the close button
// dismisses it: hiding it would lift the modal guard and let the window close or re-target the link
// while records go out.
class TransferProgressDialog : public QProgressDialog
{
public:
    explicit TransferProgressDialog(QWidget* parent);

    void setLocked(bool isLocked);
    bool isLocked() const;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool _isLocked = false;
};
