#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

// Answers modal boxes and dialogs in tests, so that an exec() inside the code under test never hangs.
//
// Queue one answer per expected box before the action that opens it:
//     ModalHelper modal;
//     modal.accept();                                    // next box: Ok / Yes / accept()
//     modal.accept([](QWidget* w) { ModalHelper::fillText(w, "dark"); });
//     modal.reject();                                    // next box: Cancel / No / Escape / reject()
//     window.someSlot();                                 // runs exec(); the helper answers inside it
//     QVERIFY(modal.waitAnswered(2));                    // bounded wait for both answers
//     QCOMPARE(modal.records().at(0).text, "...");
//
// The helper polls QApplication::activeModalWidget() every 10 ms while answers are queued; progress
// dialogs are passed over. Each
// queued answer expires timeoutMs after it was queued; an expired answer is dropped and counted in
// missedCount(), so a box that never comes fails the test instead of hanging it.
class ModalHelper : public QObject
{
    Q_OBJECT

public:
    using Fill = std::function<void(QWidget*)>;

    // What a box showed when it was answered.
    struct Record
    {
        QString className;  // e.g. "QMessageBox", "QInputDialog"
        QString title;      // window title
        QString text;       // QMessageBox::text() or QInputDialog::labelText()
        QStringList items;  // QInputDialog::comboBoxItems()
        int icon = 0;       // QMessageBox::Icon as int, 0 for other widgets
        bool accepted = false;
    };

    explicit ModalHelper(QObject* parent = nullptr);
    ~ModalHelper() override;

    // Queues an answer for the next modal widget that appears; fill runs on it before the answer.
    void accept(Fill fill = {}, int timeoutMs = kDefaultTimeoutMs);
    void reject(Fill fill = {}, int timeoutMs = kDefaultTimeoutMs);

    // Processes events until count answers were given in total or timeoutMs passed.
    bool waitAnswered(int count, int timeoutMs = kDefaultTimeoutMs);

    int answeredCount() const { return _records.size(); }
    int pendingCount() const { return _pending.size(); }
    int missedCount() const { return _missed; }
    const QList<Record>& records() const { return _records; }

    // Fill helpers: the text value of a QInputDialog (selects the item of an item dialog) or the
    // text of the first QLineEdit of any other dialog.
    static void fillText(QWidget* widget, const QString& text);
    // A QFileDialog's file: selectFile leaves the name edit alone once it has the focus, which depends on
    // when the dialog was activated, so the name is also typed as a user would.
    static void fillFileName(QWidget* widget, const QString& path);

    static constexpr int kDefaultTimeoutMs = 10000;
    static constexpr int kPollIntervalMs = 10;

private:
    struct Pending
    {
        bool accept;
        Fill fill;
        qint64 deadlineMs;
    };

    void poll();
    static Record describe(QWidget* widget);
    static void answer(QWidget* widget, bool accept);

    QTimer _timer;
    QList<Pending> _pending;
    QList<Record> _records;
    QPointer<QWidget> _lastAnswered;
    int _missed = 0;
};
