// The dot-matrix view: one dot per sensing cell, painted into the drawing.

#include "AbstractForceView.h"
#include "ForceViewDotMatrix.h"
#include "force_view_render.h"

#include <QtTest>

#include <memory>

namespace {

// Number of values per region, in the order of a reading: thumb 35, index, middle and ring finger
// 60 each, little finger 32, palm 55. Some of these values have no dot, so a region's size is not
// its number of dots.
const std::vector<int> kRegionSizes{35, 60, 60, 60, 32, 55};
constexpr int kPalm = 5;

// The colour of low bytes 254 and 255, used as a marker: the colour bar ends at hue 1, so a search
// for exact hue 0 finds dots and not the bar.
QColor red()
{
    return hsv(0);
}

QColor cyan()
{
    return hsv(180);
}

// Six regions of zeros (cyan dots) with one value set.
std::vector<std::vector<uint16_t>> zerosWith(int region, int index, uint16_t value)
{
    auto data = filledRegions(kRegionSizes, 0);
    data[region][index] = value;
    return data;
}

} // namespace

// The tests build the view for a hand, feed it readings and look for coloured pixels in the
// rendered 520 by 520 image. Qt Test runs init() and cleanup() around each data row, so a row
// starts with a view that has not been built.
class tst_ForceViewDotMatrix : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void value_colourOfItsLowByte_data();
    void value_colourOfItsLowByte();
    void palmOnlyReading_repaintsOnlyThePalm();
    void cellsWithoutDot_areNeverDrawn_data();
    void cellsWithoutDot_areNeverDrawn();
    void palmCell_standsWhereTheTableSays_data();
    void palmCell_standsWhereTheTableSays();
    void rebuildForTheRightHand_dropsTheDotsAndMovesTheBar();
    void shortRegion_drawsOnlyTheValuesItHas();
    void fewerThanSixRegions_drawsThoseGiven();

private:
    // The hand type goes first because it takes effect only in buildView(). Calling build() again
    // on the same view redraws it for the other hand.
    void build(AbstractForceView::HAND_TYPE hand)
    {
        _view->setHandType(hand);
        _view->buildView(_graphicsView.get());
    }
    QImage render() { return renderView(*_graphicsView); }

    std::unique_ptr<QGraphicsView> _graphicsView;
    std::unique_ptr<ForceViewDotMatrix> _view;
};

void tst_ForceViewDotMatrix::init()
{
    // The form's view size.
    _graphicsView = std::make_unique<QGraphicsView>();
    _graphicsView->resize(431, 431);
    _view = std::make_unique<ForceViewDotMatrix>();
}

void tst_ForceViewDotMatrix::cleanup()
{
    _view.reset();
    _graphicsView.reset();
}

void tst_ForceViewDotMatrix::value_colourOfItsLowByte_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("hue");
    // Index finger cell 1 (first root row, second column): dot of 4 at (291 + 6, 51 + 67).
    QTest::newRow("0: cyan") << 0 << 180;
    QTest::newRow("5") << 5 << 176;
    // 0x0105 is 261: clamping to the palette's end would give red, while keeping the low byte
    // gives 5 and so hue 250 * 180 / 255 = 176. 0xFFFF keeps 255, one past the last entry 254, and
    // takes that entry's hue 0.
    QTest::newRow("0x0105 like 5") << 0x0105 << 176;
    QTest::newRow("254: red") << 254 << 0;
    QTest::newRow("255: red") << 255 << 0;
    QTest::newRow("0xFFFF: red") << 0xFFFF << 0;
}

void tst_ForceViewDotMatrix::value_colourOfItsLowByte()
{
    QFETCH(int, value);
    QFETCH(int, hue);
    build(AbstractForceView::HAND_LEFT);
    _view->update(zerosWith(1, 1, static_cast<uint16_t>(value)));
    const QImage image = render();
    QCOMPARE(image.pixel(297 + 1, 118 + 1), hsv(hue).rgba());
    QCOMPARE(image.pixel(297 + 2, 118 + 2), hsv(hue).rgba());
    // Its neighbour, value 0, stays cyan.
    QCOMPARE(image.pixel(302 + 1, 118 + 1), cyan().rgba());
}

void tst_ForceViewDotMatrix::palmOnlyReading_repaintsOnlyThePalm()
{
    build(AbstractForceView::HAND_LEFT);
    _view->update(filledRegions(kRegionSizes, 127));
    const QImage first = render();

    // Regions 0 to 4 stay empty here. An empty region paints nothing, so the dots of the first
    // reading must survive the second.
    std::vector<std::vector<uint16_t>> palmOnly(6);
    palmOnly[kPalm].assign(55, 254);
    _view->update(palmOnly);
    const QImage second = render();

    const QRect palmCells(348, 291, 108, 48);
    for (int y = 0; y < 520; ++y) {
        for (int x = 0; x < 520; ++x) {
            if (!palmCells.contains(x, y))
                QCOMPARE(second.pixel(x, y), first.pixel(x, y));
        }
    }
    // Thumb cell 0 keeps its colour; palm cell 0 turned red.
    QCOMPARE(second.pixel(55 + 1 + 2, 198 + 43 + 2), hsv(90).rgba());
    QCOMPARE(second.pixel(348 + 3, 291 + 3), red().rgba());
    verifyFillsSquare(boundsOfColour(second, red()), QRect(348, 291, 108, 48));
}

void tst_ForceViewDotMatrix::cellsWithoutDot_areNeverDrawn_data()
{
    QTest::addColumn<int>("hand");
    QTest::addColumn<int>("region");
    QTest::addColumn<int>("index");
    QTest::newRow("thumb cell 25") << 0 << 0 << 25;
    QTest::newRow("thumb cell 29") << 0 << 0 << 29;
    QTest::newRow("thumb cell 32") << 0 << 0 << 32;
    QTest::newRow("index finger cell 0") << 0 << 1 << 0;
    QTest::newRow("ring finger cell 59") << 0 << 3 << 59;
    QTest::newRow("little finger cell 3") << 1 << 4 << 3;
    // The palm lacks the same spots on both hands but under other numbers, as the right hand
    // counts each column from the other end: left 3, 4 and 14 match right 1, 0 and 10.
    QTest::newRow("left palm cell 3") << 0 << kPalm << 3;
    QTest::newRow("left palm cell 4") << 0 << kPalm << 4;
    QTest::newRow("left palm cell 14") << 0 << kPalm << 14;
    QTest::newRow("right palm cell 0") << 1 << kPalm << 0;
    QTest::newRow("right palm cell 1") << 1 << kPalm << 1;
    QTest::newRow("right palm cell 10") << 1 << kPalm << 10;
}

void tst_ForceViewDotMatrix::cellsWithoutDot_areNeverDrawn()
{
    QFETCH(int, hand);
    QFETCH(int, region);
    QFETCH(int, index);
    build(static_cast<AbstractForceView::HAND_TYPE>(hand));
    _view->update(zerosWith(region, index, 254));
    // A null QRect means no red pixel was found: the value is accepted but leaves no trace in the
    // drawing.
    QCOMPARE(boundsOfColour(render(), red()), QRect());
}

void tst_ForceViewDotMatrix::palmCell_standsWhereTheTableSays_data()
{
    QTest::addColumn<int>("hand");
    QTest::addColumn<int>("region");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("dot");
    // Worked by hand from the region origins and the cell offsets.
    QTest::newRow("right palm value 2") << 1 << kPalm << 2 << QRect(168, 311, 7, 7);
    QTest::newRow("left palm value 2") << 0 << kPalm << 2 << QRect(348, 311, 7, 7);
    QTest::newRow("right palm value 4: bottom of column 0") << 1 << kPalm << 4 << QRect(168, 291, 7, 7);
    QTest::newRow("right palm value 54: column 10") << 1 << kPalm << 54 << QRect(68, 291, 7, 7);
    QTest::newRow("left palm value 54") << 0 << kPalm << 54 << QRect(448, 331, 7, 7);
    QTest::newRow("left thumb value 0") << 0 << 0 << 0 << QRect(56, 241, 5, 5);
    QTest::newRow("right thumb value 33") << 1 << 0 << 33 << QRect(448, 205, 5, 5);
    QTest::newRow("right index value 58") << 1 << 1 << 58 << QRect(215, 52, 4, 4);
    QTest::newRow("left middle value 25") << 0 << 2 << 25 << QRect(344, 69, 4, 4);
    QTest::newRow("left little value 4") << 0 << 4 << 4 << QRect(459, 105, 4, 4);
}

void tst_ForceViewDotMatrix::palmCell_standsWhereTheTableSays()
{
    QFETCH(int, hand);
    QFETCH(int, region);
    QFETCH(int, index);
    QFETCH(QRect, dot);
    build(static_cast<AbstractForceView::HAND_TYPE>(hand));
    _view->update(zerosWith(region, index, 254));
    verifyFillsSquare(boundsOfColour(render(), red()), dot);
}

void tst_ForceViewDotMatrix::rebuildForTheRightHand_dropsTheDotsAndMovesTheBar()
{
    build(AbstractForceView::HAND_LEFT);
    _view->update(filledRegions(kRegionSizes, 254));
    QVERIFY(!boundsOfColour(render(), red()).isEmpty());

    // Same view and same graphics view, with no reading after the rebuild, so red found now would
    // be a leftover from the left hand.
    build(AbstractForceView::HAND_RIGHT);
    const QImage image = render();
    QCOMPARE(boundsOfColour(image, red()), QRect());
    QCOMPARE(image.pixel(460, 8), hsv(179).rgba());
    QCOMPARE(image.pixel(10, 8), QColor(Qt::white).rgba());

    // The next reading is painted into the clean right-hand drawing.
    _view->update(zerosWith(kPalm, 2, 254));
    verifyFillsSquare(boundsOfColour(render(), red()), QRect(168, 311, 7, 7));
}

void tst_ForceViewDotMatrix::shortRegion_drawsOnlyTheValuesItHas()
{
    build(AbstractForceView::HAND_LEFT);
    std::vector<std::vector<uint16_t>> data(6);
    // Three palm values end at y = 291 + 2 * 10 + 7 = 318, which gives the height of 27 expected
    // below. The four regions not filled here stay empty.
    data[kPalm] = {254, 254, 254};
    data[1] = {254, 254};
    _view->update(data);
    const QImage image = render();
    // Palm column 0 (values 0..2) and index cell 1; index cell 0 has no dot.
    verifyFillsSquare(boundsOfColour(image, red(), QRect(340, 280, 130, 70)), QRect(348, 291, 7, 27));
    verifyFillsSquare(boundsOfColour(image, red(), QRect(280, 40, 50, 90)), QRect(297, 118, 4, 4));
    // Cells past the values given keep the drawing's white.
    QCOMPARE(image.pixel(302 + 2, 118 + 2), QColor(Qt::white).rgba());
    QCOMPARE(image.pixel(358 + 3, 291 + 3), QColor(Qt::white).rgba());
}

void tst_ForceViewDotMatrix::fewerThanSixRegions_drawsThoseGiven()
{
    build(AbstractForceView::HAND_LEFT);
    // Only the thumb is passed, so the outer vector ends after region 0 and the view must not look
    // for the rest.
    _view->update({std::vector<uint16_t>(35, 254)});
    const QRect thumb = boundsOfColour(render(), red());
    verifyFillsSquare(thumb, QRect(56, 205, 33, 41));
    _view->update({});
    QCOMPARE(boundsOfColour(render(), red()), thumb);
}

// QTEST_MAIN sets up the QApplication that QGraphicsView needs. The moc output is included because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_ForceViewDotMatrix)
#include "tst_ForceViewDotMatrix.moc"
