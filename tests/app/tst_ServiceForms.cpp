#include "ui_calibrating_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

// The service dialogs' forms on plain dialogs: what the forms themselves set.
class tst_ServiceForms : public QObject
{
    Q_OBJECT

private slots:
    void calibratingForm();
};

void tst_ServiceForms::calibratingForm()
{
    QDialog dialog;
    Ui_CalibratingDialog ui;
    ui.setupUi(&dialog);

    QCOMPARE(dialog.size(), QSize(460, 171));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("CalibratingDialog"));
    QCOMPARE(ui.label_Prompt->geometry(), QRect(20, 20, 429, 41));
    QCOMPARE(ui.label_ThumbRootPos->geometry(), QRect(20, 80, 221, 25));
    QCOMPARE(ui.label_ThumbRootPos->text(), QStringLiteral("Thumb Root Pos:"));
    QCOMPARE(ui.spinBox_ThumbRootPos->geometry(), QRect(251, 80, 191, 25));
    QCOMPARE(ui.spinBox_ThumbRootPos->minimum(), 0);
    QCOMPARE(ui.spinBox_ThumbRootPos->maximum(), 65535);
    QCOMPARE(ui.spinBox_ThumbRootPos->singleStep(), 16);
    QVERIFY(!ui.spinBox_ThumbRootPos->isReadOnly());
    QCOMPARE(ui.buttonBox->geometry(), QRect(100, 120, 341, 32));
    QCOMPARE(ui.buttonBox->orientation(), Qt::Horizontal);
    QCOMPARE(ui.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(accepted.count(), 1);
    ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(rejected.count(), 1);
}

QTEST_MAIN(tst_ServiceForms)
#include "tst_ServiceForms.moc"
