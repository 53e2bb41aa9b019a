/*
 * Builds the two service dialogs' forms on bare QDialog objects and checks what setupUi alone
 * leaves behind: sizes, positions, texts, limits, input hints and button wiring. One form is
 * covered by a single test, the other by a table-driven test that runs once per label and edit
 * pair, plus a test for its buttons. Each run makes its own dialog and form on the stack, so
 * nothing carries over from one test to the next.
 */
#include "ui_calibrating_dialog.h"
#include "ui_manufacture_data_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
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
    // Qt Test finds this slot by the name of its test plus _data, so the two have to be renamed
    // together.
    void manufactureDataForm_rows_data();
    void manufactureDataForm_rows();
    void manufactureDataForm_buttons();
};

void tst_ServiceForms::calibratingForm()
{
    // The dialog becomes the parent of the widgets setupUi creates; ui only points at them, so
    // they live no longer than dialog.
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
    // 0 to 65535 is the full range of an unsigned 16-bit value.
    QCOMPARE(ui.spinBox_ThumbRootPos->maximum(), 65535);
    QCOMPARE(ui.spinBox_ThumbRootPos->singleStep(), 16);
    QVERIFY(!ui.spinBox_ThumbRootPos->isReadOnly());
    QCOMPARE(ui.buttonBox->geometry(), QRect(100, 120, 341, 32));
    QCOMPARE(ui.buttonBox->orientation(), Qt::Horizontal);
    QCOMPARE(ui.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // The spies watch the dialog, not the button box, so the clicks count only if the form itself
    // connects the box to accept() and reject().
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(accepted.count(), 1);
    // accept() hides the dialog but does not destroy it, so the same object can still take the
    // Cancel click.
    ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(rejected.count(), 1);
}

void tst_ServiceForms::manufactureDataForm_rows_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("labelText");
    QTest::addColumn<QString>("edit");
    // Top edge shared by a row's label and edit; the rows lie 30 pixels apart, from 20 to 110.
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("inputMask");
    QTest::addColumn<int>("hints");

    const int digits = Qt::ImhDigitsOnly | Qt::ImhLatinOnly;
    QTest::newRow("sub model") << "label_SubModel" << "Sub Model:" << "lineEdit_SubModel" << 20
                               << "Sub model in [0, 255]" << "" << digits;
    QTest::newRow("hardware revision") << "label_HardwareRevision" << "Hardware Revision:" << "lineEdit_HardwareRevision"
                                       << 50 << "Hardware revision in [0, 255]" << "" << digits;
    // In a QLineEdit mask a lower-case n permits a letter or digit without requiring one, so a
    // text shorter than the mask is still accepted.
    QTest::newRow("serial number") << "label_SerialNumber" << "Serial Number:" << "lineEdit_SerialNumber" << 80
                                   << "Serial number, 16 chars max" << "nnnnnnnnnnnnnnnn"
                                   << int(Qt::ImhUppercaseOnly | Qt::ImhLatinOnly);
    QTest::newRow("customer tag") << "label_CustomerTag" << "Customer Tag:" << "lineEdit_CustomerTag" << 110
                                  << "Customer tag, 8 chars max" << "nnnnnnnn" << int(Qt::ImhLatinOnly);
}

void tst_ServiceForms::manufactureDataForm_rows()
{
    QFETCH(QString, label);
    QFETCH(QString, labelText);
    QFETCH(QString, edit);
    QFETCH(int, y);
    QFETCH(QString, placeholder);
    QFETCH(QString, inputMask);
    QFETCH(int, hints);

    QDialog dialog;
    Ui_ManufactureDataDialog ui;
    ui.setupUi(&dialog);
    auto* labelWidget = dialog.findChild<QLabel*>(label);
    auto* editWidget = dialog.findChild<QLineEdit*>(edit);
    // findChild() gives null for a wrong name or type; QVERIFY then leaves the test before the
    // pointers are used.
    QVERIFY(labelWidget && editWidget);

    QCOMPARE(labelWidget->text(), labelText);
    QCOMPARE(labelWidget->geometry().y(), y);
    // Label widths may differ, but the right edges meet at 170, ten pixels left of the edits at
    // 180.
    QCOMPARE(labelWidget->geometry().x() + labelWidget->geometry().width(), 170);
    // alignment() also holds the vertical flag, so one bit is tested instead of the whole value.
    QVERIFY(labelWidget->alignment() & Qt::AlignRight);
    QCOMPARE(editWidget->geometry().topLeft(), QPoint(180, y));
    QCOMPARE(editWidget->geometry().width(), 231);
    // The label's text sits level with the edit's.
    QCOMPARE(labelWidget->geometry().center().y(), editWidget->geometry().center().y());
    QVERIFY(!editWidget->isReadOnly());
    QCOMPARE(editWidget->placeholderText(), placeholder);
    QCOMPARE(editWidget->inputMask(), inputMask);
    QCOMPARE(int(editWidget->inputMethodHints()), hints);
}

void tst_ServiceForms::manufactureDataForm_buttons()
{
    QDialog dialog;
    Ui_ManufactureDataDialog ui;
    ui.setupUi(&dialog);

    QCOMPARE(dialog.size(), QSize(435, 209));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Manufacture Data"));
    // The three buttons start 90 pixels apart and are 81 wide, which leaves gaps of 9.
    QCOMPARE(ui.pushButton_Reload->geometry(), QRect(120, 160, 81, 24));
    QCOMPARE(ui.pushButton_Ok->geometry(), QRect(210, 160, 81, 24));
    QCOMPARE(ui.pushButton_Cancel->geometry(), QRect(300, 160, 81, 24));
    QCOMPARE(ui.pushButton_Reload->text(), QStringLiteral("Reload"));
    QCOMPARE(ui.pushButton_Ok->text(), QStringLiteral("Ok"));
    QCOMPARE(ui.pushButton_Cancel->text(), QStringLiteral("Cancel"));
    QVERIFY(ui.pushButton_Ok->isDefault());
    QVERIFY(!ui.pushButton_Reload->isDefault() && !ui.pushButton_Cancel->isDefault());
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included below
// for the test to link.
QTEST_MAIN(tst_ServiceForms)
#include "tst_ServiceForms.moc"
