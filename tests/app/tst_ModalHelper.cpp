/*
 * Queues answers on a ModalHelper before opening real Qt boxes, whose static calls block until
 * something closes them. It then compares the returned values with the helper's records, and a
 * last case lets an answer run out with no box on screen.
 */
#include "modal_helper.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QTest>

// The helper that every widget test relies on to answer boxes: answers in order, never hangs.
class tst_ModalHelper : public QObject
{
    Q_OBJECT

private slots:
    void answersBoxesInQueueOrder();
    void fillsInputDialog();
    void missingBoxExpiresInsteadOfHanging();
};

void tst_ModalHelper::answersBoxesInQueueOrder()
{
    ModalHelper modal;
    modal.accept();
    modal.reject();
    const int first = QMessageBox::question(nullptr, QStringLiteral("one"), QStringLiteral("first?"));
    const int second = QMessageBox::question(nullptr, QStringLiteral("two"), QStringLiteral("second?"));
    QCOMPARE(first, int(QMessageBox::Yes));
    QCOMPARE(second, int(QMessageBox::No));
    QCOMPARE(modal.answeredCount(), 2);
    QCOMPARE(modal.records().at(0).title, QStringLiteral("one"));
    QCOMPARE(modal.records().at(1).text, QStringLiteral("second?"));
    // Records keep the answering order: index 0 is the accepted box "one", index 1 the rejected
    // box "two".
    QVERIFY(modal.records().at(0).accepted);
    QVERIFY(!modal.records().at(1).accepted);
    QCOMPARE(modal.records().at(0).icon, int(QMessageBox::Question));
}

void tst_ModalHelper::fillsInputDialog()
{
    ModalHelper modal;
    // The list opens on index 0, "a", so only a fill that takes effect before the accept can yield
    // "b".
    modal.accept([](QWidget* dialog) { ModalHelper::fillText(dialog, QStringLiteral("b")); });
    bool ok = false;
    const QString item = QInputDialog::getItem(nullptr, QStringLiteral("pick"), QStringLiteral("label"),
                                               {QStringLiteral("a"), QStringLiteral("b")}, 0, false, &ok);
    QVERIFY(ok);
    QCOMPARE(item, QStringLiteral("b"));
    QCOMPARE(modal.records().at(0).items, (QStringList{"a", "b"}));
}

void tst_ModalHelper::missingBoxExpiresInsteadOfHanging()
{
    ModalHelper modal;
    // No box ever opens: the 100 ms limit passes well inside the 600 ms wait, so the answer moves
    // from pending to missed.
    modal.accept({}, 100);
    QVERIFY(!modal.waitAnswered(1, 600));
    QCOMPARE(modal.missedCount(), 1);
    QCOMPARE(modal.pendingCount(), 0);
}

QTEST_MAIN(tst_ModalHelper)
#include "tst_ModalHelper.moc"
