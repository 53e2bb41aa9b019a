// The 3D view: circles, shear lines and arrow heads per fingertip point, dots on the palm.

#include "AbstractForceView.h"
#include "ForceView3D.h"
#include "force_view_render.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QtTest>

#include <memory>

namespace {

constexpr int kPalm = 5;

using Regions = std::vector<std::vector<uint16_t>>;

// Only the thumb's one point (70, 228 on the left hand) with N, S, D.
Regions thumbPoint(uint16_t n, uint16_t s, uint16_t d)
{
    // All six regions are present but five stay empty, so only region 0 can add items.
    Regions data(6);
    data[0] = {n, s, d};
    return data;
}

} // namespace

// Each test builds a hand, feeds readings through update() and then checks the result in two ways:
// the items in the scene, and the pixels of the scene rendered at its own coordinates. Expected
// positions are therefore plain scene coordinates.
class tst_ForceView3D : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and each of its data rows, so no
    // reading carries over from one row to the next.
    void init();
    void cleanup();

    void quietPoint_isASmallCyanCircleAndNothingElse();
    void strongNormalForce_isALargeRedCircle();
    void shear_drawsALineAndAnArrowHeadInItsDirection_data();
    void shear_drawsALineAndAnArrowHeadInItsDirection();
    void fingerPoints_standOnTheirFingertips_data();
    void fingerPoints_standOnTheirFingertips();
    void palm_isDrawnOnlyWithAllItsCells();
    void twoUpdates_leaveOnlyTheSecondsItems();
    void incompletePoint_isNotDrawn();
    void buildView_keepsTheSceneAndDropsTheReadings();

private:
    void build(AbstractForceView::HAND_TYPE hand)
    {
        _view->setHandType(hand);
        _view->buildView(_graphicsView.get());
        // Taken after the frame is built and before any update, this is the baseline to which
        // tests add the number of items they expect. It is taken anew when a test builds a second
        // hand.
        _frameItems = _graphicsView->scene()->items().size();
    }
    // Items added by updates, in the order they were added.
    QList<QGraphicsItem*> readingItems()
    {
        QList<QGraphicsItem*> items;
        // Items of equal z value stack in insertion order, so ascending order gives circle, line,
        // head for a sheared point. The z value and pixmap tests keep the frame's own items out of
        // the list.
        for (QGraphicsItem* item : _graphicsView->scene()->items(Qt::AscendingOrder))
            if (item->zValue() == 0 && item->type() != QGraphicsPixmapItem::Type)
                items.append(item);
        return items;
    }
    QImage render() { return renderView(*_graphicsView); }

    std::unique_ptr<QGraphicsView> _graphicsView;
    std::unique_ptr<ForceView3D> _view;
    qsizetype _frameItems = 0;
};

void tst_ForceView3D::init()
{
    _graphicsView = std::make_unique<QGraphicsView>();
    _graphicsView->resize(431, 431);
    _view = std::make_unique<ForceView3D>();
}

void tst_ForceView3D::cleanup()
{
    // The view was given a raw pointer to the graphics view, so it is destroyed first and cannot
    // outlive it.
    _view.reset();
    _graphicsView.reset();
}

void tst_ForceView3D::quietPoint_isASmallCyanCircleAndNothingElse()
{
    build(AbstractForceView::HAND_LEFT);
    // Rendered before the update, so that the loop below can prove that nothing outside the
    // circle's square changed.
    const QImage clean = render();
    _view->update(thumbPoint(0, 0, 0));
    QCOMPARE(_graphicsView->scene()->items().size(), _frameItems + 1);
    const QImage image = render();
    // d = 0 / 1000 + 10, centred on (70, 228).
    verifyFillsSquare(boundsOfColour(image, hsv(180)), QRect(65, 223, 10, 10));
    for (int y = 0; y < 520; ++y)
        for (int x = 0; x < 520; ++x)
            if (!QRect(65, 223, 10, 10).contains(x, y))
                QCOMPARE(image.pixel(x, y), clean.pixel(x, y));
}

void tst_ForceView3D::strongNormalForce_isALargeRedCircle()
{
    build(AbstractForceView::HAND_LEFT);
    _view->update(thumbPoint(30000, 0, 0));
    // d = 30 + 10; 30000 lies above the palette's end.
    verifyFillsSquare(boundsOfColour(render(), hsv(0)), QRect(50, 208, 40, 40));
}

void tst_ForceView3D::shear_drawsALineAndAnArrowHeadInItsDirection_data()
{
    QTest::addColumn<int>("shear");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<QPointF>("tip");
    QTest::addColumn<QPointF>("inLine");     // a pixel of the thick line beyond the circle
    // The square cap reaches 2.5 pixels back past the centre, while the circle's radius is 5. For
    // a shear to the right the line starts at x 67.5, so x 66 must still show the circle's cyan.
    QTest::addColumn<QPointF>("offLine");    // a pixel beside it, on the other side of the circle
    // L = S / 256; head length f = S / 512 with its tip f / 2 beyond the line's end.
    QTest::newRow("2560 to the right") << 2560 << 90 << QLineF(70, 228, 80, 228) << QPointF(82.5, 228)
                                       << QPointF(78, 228) << QPointF(66, 228);
    QTest::newRow("2560 up") << 2560 << 0 << QLineF(70, 228, 70, 218) << QPointF(70, 215.5) << QPointF(70, 220)
                             << QPointF(70, 231);
    QTest::newRow("2560 down") << 2560 << 180 << QLineF(70, 228, 70, 238) << QPointF(70, 240.5)
                               << QPointF(70, 236) << QPointF(70, 224);
    QTest::newRow("2560 to the left") << 2560 << 270 << QLineF(70, 228, 60, 228) << QPointF(57.5, 228)
                                      << QPointF(62, 228) << QPointF(73, 228);
    // 5120 at 45 degrees: L = 20, E = (70 + 14.14, 228 - 14.14) truncated; f = 10.
    QTest::newRow("5120 up and right") << 5120 << 45 << QLineF(70, 228, 84, 213)
                                       << QPointF(84 + 3.5355, 213 - 3.5355) << QPointF(81, 217) << QPointF(67, 231);
    // 255: L = 0, a line of no length, but a head of half a pixel.
    QTest::newRow("255 to the right") << 255 << 90 << QLineF(70, 228, 70, 228) << QPointF(70 + 0.249, 228)
                                      << QPointF(71, 228) << QPointF(66, 228);
}

void tst_ForceView3D::shear_drawsALineAndAnArrowHeadInItsDirection()
{
    QFETCH(int, shear);
    QFETCH(int, direction);
    QFETCH(QLineF, line);
    QFETCH(QPointF, tip);
    QFETCH(QPointF, inLine);
    QFETCH(QPointF, offLine);
    build(AbstractForceView::HAND_LEFT);
    _view->update(thumbPoint(0, static_cast<uint16_t>(shear), static_cast<uint16_t>(direction)));

    // A normal force of 0 still gives the smallest circle, so a sheared point adds exactly three
    // items. The casts below depend on their order, and the order also puts the line on top of the
    // circle.
    const QList<QGraphicsItem*> items = readingItems();
    QCOMPARE(items.size(), 3);
    auto* circle = qgraphicsitem_cast<QGraphicsEllipseItem*>(items[0]);
    auto* shearLine = qgraphicsitem_cast<QGraphicsLineItem*>(items[1]);
    auto* head = qgraphicsitem_cast<QGraphicsPolygonItem*>(items[2]);
    QVERIFY(circle && shearLine && head);
    QCOMPARE(shearLine->line(), line);
    QCOMPARE(shearLine->pen().width(), 5);
    // The row with shear 255 needs the square cap: its line has no length, yet the cap still
    // paints a block as wide as the pen, which covers the checked pixel (71, 228).
    QCOMPARE(shearLine->pen().capStyle(), Qt::SquareCap);
    // The head's polygon has its tip at its own origin and extends towards negative x; the item's
    // position and rotation carry it into the scene.
    const QPointF headTip = head->mapToScene(QPointF(0, 0));
    // The tolerance takes up the rounding of the expected diagonal tip: half of f = 10 is 5, and 5
    // times the cosine of 45 degrees is written as 3.5355.
    QVERIFY2(qAbs(headTip.x() - tip.x()) < 1e-3 && qAbs(headTip.y() - tip.y()) < 1e-3,
             qPrintable(QStringLiteral("tip at %1, %2").arg(headTip.x()).arg(headTip.y())));
    // The head's back lies one head length behind its tip, along the line.
    const qreal f = shear / 512.0;
    QCOMPARE(QLineF(headTip, head->mapToScene(QPointF(-f, 0))).length(), f);

    // Entry S of the 25000-entry palette: hue (25000 - S) * 180 / 25000.
    const QColor colour = hsv((25000 - shear) * 180 / 25000);
    const QImage image = render();
    QCOMPARE(image.pixel(inLine.toPoint()), colour.rgba());
    QCOMPARE(image.pixel(offLine.toPoint()), hsv(180).rgba());
}

void tst_ForceView3D::fingerPoints_standOnTheirFingertips_data()
{
    QTest::addColumn<int>("hand");
    QTest::addColumn<int>("region");
    QTest::addColumn<QList<QPoint>>("points");
    QTest::newRow("left index") << 0 << 1 << QList<QPoint>{{304, 65}, {304, 95}};
    QTest::newRow("left little") << 0 << 4 << QList<QPoint>{{456, 114}};
    QTest::newRow("right thumb") << 1 << 0 << QList<QPoint>{{445, 228}};
    QTest::newRow("right middle") << 1 << 2 << QList<QPoint>{{166, 45}, {166, 75}};
    QTest::newRow("right ring") << 1 << 3 << QList<QPoint>{{112, 65}, {112, 95}};
}

void tst_ForceView3D::fingerPoints_standOnTheirFingertips()
{
    QFETCH(int, hand);
    QFETCH(int, region);
    QFETCH(QList<QPoint>, points);
    build(static_cast<AbstractForceView::HAND_TYPE>(hand));
    Regions data(6);
    // Three values make one point, and zeros give each point the smallest circle, 10 pixels wide,
    // with no line or head.
    data[region].assign(3 * points.size(), 0);
    _view->update(data);
    const QImage image = render();
    QRect expected;
    // The union covers the circles and the gap between them: centres (304, 65) and (304, 95) give
    // x 299, y 60, width 10, height 40.
    for (const QPoint& p : points)
        expected |= QRect(p.x() - 5, p.y() - 5, 10, 10);
    verifyFillsSquare(boundsOfColour(image, hsv(180), QRect(30, 20, 490, 480)), expected);
}

void tst_ForceView3D::palm_isDrawnOnlyWithAllItsCells()
{
    build(AbstractForceView::HAND_LEFT);
    const QRect palmCells(348, 291, 108, 48);
    Regions data(6);
    data[kPalm].assign(55, 0);
    // The palm scales its values to the palette: 100 becomes entry 12500, whose hue is 12500 * 180
    // / 25000 = 90, and 200 becomes 25000 with hue 0. The two marked cells can so be told from the
    // cyan ones.
    data[kPalm][2] = 100;     // 100 * 25000 / 200: the middle of the palette
    data[kPalm][54] = 200;    // full scale: red
    _view->update(data);
    QImage image = render();
    QCOMPARE(readingItems().size(), 50);     // 55 cells, 5 of them without a dot
    // The expected squares fit cells ten pixels apart, counted down columns of five from (348,
    // 291): index 2 is the third cell of the first column, index 54 the last cell of the eleventh.
    verifyFillsSquare(boundsOfColour(image, hsv(90)), QRect(348, 311, 7, 7));
    verifyFillsSquare(boundsOfColour(image, hsv(0)), QRect(448, 331, 7, 7));
    QVERIFY(!boundsOfColour(image, hsv(180), palmCells).isEmpty());

    // 54 values: not this palm's size, so nothing is drawn, and the dots of the last reading are gone.
    data[kPalm].pop_back();
    // A region of the wrong size still clears the earlier dots, so an old reading cannot pass for
    // the current one.
    _view->update(data);
    image = render();
    QCOMPARE(readingItems().size(), 0);
    QCOMPARE(boundsOfColour(image, hsv(180), palmCells), QRect());
    QCOMPARE(boundsOfColour(image, hsv(0)), QRect());
}

void tst_ForceView3D::twoUpdates_leaveOnlyTheSecondsItems()
{
    build(AbstractForceView::HAND_LEFT);
    _view->update(thumbPoint(0, 2560, 90));
    Regions second(6);
    // Two index finger points at full force, each a circle of diameter 40 around (304, 65) and
    // (304, 95). Together they span rows 45 to 114, the height of 70 expected below.
    second[1] = {30000, 0, 0, 30000, 0, 0};
    _view->update(second);
    QCOMPARE(_graphicsView->scene()->items().size(), _frameItems + 2);
    const QImage image = render();
    // The first reading's circle was cyan, so no pixel of that hue may remain. The search covers
    // the whole image, which means the colour bar must not contain exactly this hue either.
    QCOMPARE(boundsOfColour(image, hsv(180)), QRect());
    verifyFillsSquare(boundsOfColour(image, hsv(0)), QRect(284, 45, 40, 70));
}

void tst_ForceView3D::incompletePoint_isNotDrawn()
{
    build(AbstractForceView::HAND_LEFT);
    Regions data(6);
    data[1] = {0, 0, 0, 0};     // index finger: one whole point and one value of the second
    data[2] = {0, 0};           // middle finger: no whole point
    data[3] = {0, 0, 0, 0, 0, 0, 0, 0, 0};   // ring finger: more values than points
    _view->update(data);
    // The index finger gives one circle at (304, 65). The ring finger has three whole triplets but
    // only two places, at (410, 65) and (410, 95), so the third triplet is ignored.
    verifyFillsSquare(boundsOfColour(render(), hsv(180), QRect(30, 20, 490, 280)),
                      QRect(299, 60, 10, 10) | QRect(405, 60, 10, 40));
    // Fewer than six regions draws those given.
    _view->update({{0, 0, 0}});
    // A missing region counts as empty: the index and ring circles of the previous update are gone
    // and only the thumb is left.
    verifyFillsSquare(boundsOfColour(render(), hsv(180), QRect(30, 20, 490, 480)), QRect(65, 223, 10, 10));
}

void tst_ForceView3D::buildView_keepsTheSceneAndDropsTheReadings()
{
    build(AbstractForceView::HAND_LEFT);
    QGraphicsScene* scene = _graphicsView->scene();
    _view->update(thumbPoint(0, 2560, 90));
    build(AbstractForceView::HAND_RIGHT);
    // The graphics view must keep the same scene object when the hand changes, so a scene pointer
    // taken earlier stays valid.
    QCOMPARE(_graphicsView->scene(), scene);
    QCOMPARE(readingItems().size(), 0);
    QCOMPARE(scene->items().size(), _frameItems);
    const QImage image = render();
    // The colour bar moves with the hand: x 460 lies inside the right hand's bar, and x 10, inside
    // the left hand's bar before, must be white again.
    QCOMPARE(image.pixel(460, 13), hsv(179).rgba());
    QCOMPARE(image.pixel(10, 13), QColor(Qt::white).rgba());
    _view->update(thumbPoint(0, 0, 0));
    // A new reading uses the right hand's positions: the thumb is now centred on (445, 228)
    // instead of (70, 228).
    verifyFillsSquare(boundsOfColour(render(), hsv(180), QRect(30, 200, 490, 300)), QRect(440, 223, 10, 10));
}

QTEST_MAIN(tst_ForceView3D)
#include "tst_ForceView3D.moc"
