// What both force views share: the factory, the palette, the colour bar with its ticks and labels,
// and the two hand drawings.

#include "AbstractForceView.h"
#include "ForceView3D.h"
#include "ForceViewDotMatrix.h"
#include "ForceViewFactory.h"
#include "force_view_render.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsTextItem>
#include <QtTest>

#include <memory>
#include <queue>

namespace {
enum Kind { DotMatrix, ThreeD };
}
// Lets Kind be a column type for QTest::addColumn and QFETCH. The macro has to stand outside any
// namespace and before the first such use.
Q_DECLARE_METATYPE(Kind)

class tst_ForceViewFrame : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first and then runs its partner once per row. The
    // class keeps no fields, so a test makes its own view and QGraphicsView and nothing carries
    // over between rows.
    void create_givesTheViewOfItsExactName_data();
    void create_givesTheViewOfItsExactName();
    void palette_edgeEntries_data();
    void palette_edgeEntries();
    void colourBar_standsInTheUpperCornerOfTheSideView_data();
    void colourBar_standsInTheUpperCornerOfTheSideView();
    void setHandTypeAlone_changesNothingUntilBuildView_data();
    void setHandTypeAlone_changesNothingUntilBuildView();
    void buildView_keepsOneSceneOwnedByTheView_data();
    void buildView_keepsOneSceneOwnedByTheView();
    void drawings_areOpaqueBlackOnWhiteMirrorImages();
    void drawings_everyCellAndPointLiesOnTheDrawnHand_data();
    void drawings_everyCellAndPointLiesOnTheDrawnHand();
};

namespace {

// The factory returns a raw pointer that the caller owns; unique_ptr takes it over.
std::unique_ptr<AbstractForceView> makeView(Kind kind)
{
    return std::unique_ptr<AbstractForceView>(
        ForceViewFactory::create(kind == DotMatrix ? "sensor_dot_matrix" : "sensor_3d"));
}

// getColorForValue() is reached through the concrete types. The first cast yields null for another
// type; the second is a reference cast and throws std::bad_cast if the view is neither.
QColor colourOf(AbstractForceView& view, uint16_t value)
{
    if (auto* dot = dynamic_cast<ForceViewDotMatrix*>(&view))
        return dot->getColorForValue(value);
    return dynamic_cast<ForceView3D&>(view).getColorForValue(value);
}

// The scene returns its items in stacking order, so the labels are sorted by y to make index k the
// k-th tick from the top.
QList<QGraphicsTextItem*> labelsOf(QGraphicsScene* scene)
{
    QList<QGraphicsTextItem*> labels;
    for (QGraphicsItem* item : scene->items(Qt::AscendingOrder))
        if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item))
            labels.append(text);
    std::sort(labels.begin(), labels.end(), [](auto* a, auto* b) { return a->pos().y() < b->pos().y(); });
    return labels;
}

// Pixels reached from the image's corner through light pixels: the white around the drawn hands.
QVector<bool> outsideOfDrawing(const QImage& image)
{
    // Flood fill in four directions from (0, 0), which is taken as white without a look. Dark line
    // pixels and whatever they enclose stay false, so the lines themselves count as part of the
    // hand. Without diagonal steps the fill cannot slip between two line pixels that touch only at
    // their corners.
    const int w = image.width();
    const int h = image.height();
    QVector<bool> outside(w * h, false);
    std::queue<QPoint> pending;
    pending.push(QPoint(0, 0));
    outside[0] = true;
    while (!pending.empty()) {
        const QPoint p = pending.front();
        pending.pop();
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint q = p + step;
            // The bounds are tested first and || stops there, so neither the lookup nor
            // image.pixel() gets a point off the image.
            if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h || outside[q.y() * w + q.x()])
                continue;
            if (qGray(image.pixel(q)) < 128)
                continue;
            // Marked when queued, not when taken out, so no pixel enters the queue twice.
            outside[q.y() * w + q.x()] = true;
            pending.push(q);
        }
    }
    return outside;
}

} // namespace

void tst_ForceViewFrame::create_givesTheViewOfItsExactName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");    // 0 none, 1 dot matrix, 2 3D
    QTest::newRow("sensor_dot_matrix") << "sensor_dot_matrix" << 1;
    QTest::newRow("sensor_3d") << "sensor_3d" << 2;
    QTest::newRow("sensor_unknown") << "sensor_unknown" << 0;
    // Names are matched as they stand: another case or a trailing blank gives no view.
    QTest::newRow("upper case") << "SENSOR_DOT_MATRIX" << 0;
    QTest::newRow("3D in capitals") << "sensor_3D" << 0;
    QTest::newRow("trailing blank") << "sensor_3d " << 0;
    QTest::newRow("empty") << "" << 0;
}

void tst_ForceViewFrame::create_givesTheViewOfItsExactName()
{
    QFETCH(QString, name);
    QFETCH(int, expected);
    std::unique_ptr<AbstractForceView> view(ForceViewFactory::create(name.toStdString()));
    QCOMPARE(view == nullptr, expected == 0);
    // With no view, get() is null and dynamic_cast of null is null, so these two checks also hold
    // for the rows that expect 0.
    QCOMPARE(dynamic_cast<ForceViewDotMatrix*>(view.get()) != nullptr, expected == 1);
    QCOMPARE(dynamic_cast<ForceView3D*>(view.get()) != nullptr, expected == 2);
}

void tst_ForceViewFrame::palette_edgeEntries_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("hue");
    // Entry i has hue (N - i) * 180 / N, rounded towards zero.
    QTest::newRow("dot matrix 0: cyan") << DotMatrix << 0 << 180;
    // N is the number of entries: 255 for the dot matrix, 25000 for 3D. Values past the last entry
    // get its colour. Asked directly, 300 is therefore red, while in a reading the dot-matrix view
    // goes by the low byte, 44.
    QTest::newRow("dot matrix 5") << DotMatrix << 5 << 176;              // 250 * 180 / 255 = 176.5
    QTest::newRow("dot matrix 127: middle") << DotMatrix << 127 << 90;   // 128 * 180 / 255 = 90.4
    QTest::newRow("dot matrix 253") << DotMatrix << 253 << 1;            // 2 * 180 / 255 = 1.4
    QTest::newRow("dot matrix 254: last entry") << DotMatrix << 254 << 0;
    QTest::newRow("dot matrix 300: last entry") << DotMatrix << 300 << 0;
    QTest::newRow("3D 0: cyan") << ThreeD << 0 << 180;
    QTest::newRow("3D 12500: middle") << ThreeD << 12500 << 90;
    // The last value with hue 1: for 24862 it would be 138 * 180 / 25000 = 0.99, rounded down to
    // 0.
    QTest::newRow("3D 24861") << ThreeD << 24861 << 1;                   // 139 * 180 / 25000 = 1.0008
    QTest::newRow("3D 40000: last entry") << ThreeD << 40000 << 0;
}

void tst_ForceViewFrame::palette_edgeEntries()
{
    QFETCH(Kind, kind);
    QFETCH(int, value);
    QFETCH(int, hue);
    auto view = makeView(kind);
    QGraphicsView graphicsView;
    view->buildView(&graphicsView);
    const QColor colour = colourOf(*view, static_cast<uint16_t>(value));
    QCOMPARE(colour.hsvHue(), hue);
    QCOMPARE(colour.hsvSaturation(), 255);
    QCOMPARE(colour.value(), 255);
    QCOMPARE(colour.alpha(), 255);
}

void tst_ForceViewFrame::colourBar_standsInTheUpperCornerOfTheSideView_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("handType");
    QTest::addColumn<int>("barX");
    QTest::addColumn<int>("barY");
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("labels");

    // Nine steps share 200 mN, each label rounded to the nearest: 3 * 200 / 9 = 66.7 becomes 67.
    // Nine steps of 20 pixels and the 3D view's ten of 18 both fill a bar of 180.
    const QStringList dotLabels{"0mN", "22mN", "44mN", "67mN", "89mN", "111mN", "133mN", "156mN", "178mN", "200mN"};
    QStringList threeDLabels;
    for (int mN = 0; mN <= 25000; mN += 2500)
        threeDLabels << QStringLiteral("%1mN").arg(mN);
    QTest::newRow("dot matrix, left hand") << DotMatrix << 0 << 5 << 7 << 20 << dotLabels;
    QTest::newRow("dot matrix, right hand") << DotMatrix << 1 << 450 << 7 << 20 << dotLabels;
    QTest::newRow("3D, left hand") << ThreeD << 0 << 5 << 12 << 18 << threeDLabels;
    QTest::newRow("3D, right hand") << ThreeD << 1 << 450 << 12 << 18 << threeDLabels;
    // The views only test for the left hand: any other value is the right one.
    QTest::newRow("3D, hand type 7") << ThreeD << 7 << 450 << 12 << 18 << threeDLabels;
}

void tst_ForceViewFrame::colourBar_standsInTheUpperCornerOfTheSideView()
{
    QFETCH(Kind, kind);
    QFETCH(int, handType);
    QFETCH(int, barX);
    QFETCH(int, barY);
    QFETCH(int, step);
    QFETCH(QStringList, labels);

    auto view = makeView(kind);
    QGraphicsView graphicsView;
    graphicsView.resize(431, 431);
    // A hidden widget gets its resize event only once shown, and the visible part of the scene is
    // measured from the viewport below.
    graphicsView.show();
    view->setHandType(static_cast<AbstractForceView::HAND_TYPE>(handType));
    view->buildView(&graphicsView);
    // The dot-matrix view fits the whole scene at its first reading.
    view->update(std::vector<std::vector<uint16_t>>(6));
    QGraphicsScene* scene = graphicsView.scene();
    QVERIFY(scene);
    const QRectF shown = graphicsView.mapToScene(graphicsView.viewport()->rect()).boundingRect();

    // Labels at the bar's right edge; their y is the tick's offset minus 4, not moved down with the bar.
    const QList<QGraphicsTextItem*> texts = labelsOf(scene);
    QCOMPARE(texts.size(), labels.size());
    for (int k = 0; k < texts.size(); ++k) {
        QCOMPARE(texts[k]->toPlainText(), labels[k]);
        QCOMPARE(texts[k]->pos(), QPointF(barX + 20, k * step - 4));
        QCOMPARE(texts[k]->zValue(), 3.0);
        // Nothing of a label is cut off by the view.
        QVERIFY(shown.contains(texts[k]->sceneBoundingRect()));
    }

    const QImage image = renderScene(scene);
    // The bar runs from cyan at its top row to hue 1 at its bottom row, 20 pixels wide.
    QCOMPARE(image.pixel(barX + 10, barY + 1), hsv(179).rgba());
    // The bar loses one degree of hue per row: row 91 has 180 - 91 = 89. Row 90 would not do,
    // because the 3D view has a tick at 5 * 18 = 90.
    QCOMPARE(image.pixel(barX + 10, barY + 91), hsv(89).rgba());
    QCOMPARE(image.pixel(barX + 10, barY + 179), hsv(1).rgba());
    QCOMPARE(image.pixel(barX + 19, barY + 91), hsv(89).rgba());
    QCOMPARE(image.pixel(barX + 20, barY + 91), QColor(Qt::white).rgba());
    QCOMPARE(image.pixel(barX - 1, barY + 91), QColor(Qt::white).rgba());
    QCOMPARE(image.pixel(barX + 10, barY + 181), QColor(Qt::white).rgba());
    // A black tick across the bar every step pixels.
    QCOMPARE(image.pixel(barX + 10, barY + step), QColor(Qt::black).rgba());
    // The last tick closes the bar at 9 * 20 = 10 * 18 = 180, which is why the white below it is
    // probed at row 181.
    QCOMPARE(image.pixel(barX + 10, barY + 180), QColor(Qt::black).rgba());
    QVERIFY(image.pixel(barX + 10, barY + step + 2) != QColor(Qt::black).rgba());
    // The other side's corner stays white.
    const int otherX = barX == 5 ? 450 : 5;
    QCOMPARE(boundsOfColour(image, Qt::white, QRect(otherX, 0, 20, 190)), QRect(otherX, 0, 20, 190));
}

void tst_ForceViewFrame::setHandTypeAlone_changesNothingUntilBuildView_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("dot matrix") << DotMatrix;
    QTest::newRow("3D") << ThreeD;
}

void tst_ForceViewFrame::setHandTypeAlone_changesNothingUntilBuildView()
{
    QFETCH(Kind, kind);
    auto view = makeView(kind);
    QGraphicsView graphicsView;
    // Built without a hand type: the checks at the end expect the bar at x 5 and so the left hand
    // as the default.
    view->buildView(&graphicsView);
    const QImage before = renderView(graphicsView);
    view->setHandType(AbstractForceView::HAND_RIGHT);
    QCOMPARE(renderView(graphicsView), before);
    view->buildView(&graphicsView);
    const QImage after = renderView(graphicsView);
    QVERIFY(after != before);
    // The bar moved to the right hand's corner.
    QCOMPARE(after.pixel(460, 20), before.pixel(10, 20));
    QCOMPARE(after.pixel(10, 20), QColor(Qt::white).rgba());
}

void tst_ForceViewFrame::buildView_keepsOneSceneOwnedByTheView_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("dot matrix") << DotMatrix;
    QTest::newRow("3D") << ThreeD;
}

void tst_ForceViewFrame::buildView_keepsOneSceneOwnedByTheView()
{
    QFETCH(Kind, kind);
    QGraphicsView graphicsView;
    // Views are replaced when another hand is chosen; each builds into the same graphics view.
    for (int round = 0; round < 3; ++round) {
        // Rounds 0 and 2 use the row's view for the left hand, round 1 the 3D view for the right.
        // A view dies at the end of its round while the graphics view lives on, and building twice
        // also covers a repeated call on one view.
        auto view = makeView(round == 1 ? ThreeD : kind);
        view->setHandType(round % 2 ? AbstractForceView::HAND_RIGHT : AbstractForceView::HAND_LEFT);
        view->buildView(&graphicsView);
        view->buildView(&graphicsView);
    }
    // A scene left behind by an earlier build would remain a child and raise the count.
    // QGraphicsView::setScene() takes no ownership, so the parent checked next is what gets the
    // scene deleted with the graphics view.
    QCOMPARE(graphicsView.findChildren<QGraphicsScene*>().size(), 1);
    QCOMPARE(graphicsView.scene()->parent(), &graphicsView);
}

void tst_ForceViewFrame::drawings_areOpaqueBlackOnWhiteMirrorImages()
{
    const QImage left(QStringLiteral(":/ForceView/pic/Hand_Left.png"));
    const QImage right(QStringLiteral(":/ForceView/pic/Hand_Right.png"));
    // An image that failed to load has size 0 x 0 and stops the test here, before the pixel loops.
    QCOMPARE(left.size(), QSize(520, 520));
    QCOMPARE(right.size(), QSize(520, 520));
    QVERIFY(left.hasAlphaChannel());
    QVERIFY(right.hasAlphaChannel());
    int black = 0;
    for (int y = 0; y < 520; ++y) {
        for (int x = 0; x < 520; ++x) {
            const QRgb pixel = left.pixel(x, y);
            QCOMPARE(qAlpha(pixel), 255);
            // Grey levels only: anti-aliased black lines.
            QVERIFY(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel));
            // Mirrored over the full width: x 0 matches 519. The equality also carries the opacity
            // and grey checks over to the right image.
            QCOMPARE(right.pixel(519 - x, y), pixel);
            black += qGray(pixel) < 64;
        }
    }
    QCOMPARE(left.pixel(0, 0), qRgba(255, 255, 255, 255));
    // The lines of a drawn hand must be present; a blank white image would pass the checks above.
    QVERIFY(black > 2000);
    // The upper corner of the side view stays free for the colour bar and its labels.
    const QImage corner = left.copy(0, 0, 80, 190);
    QCOMPARE(boundsOfColour(corner, Qt::white, QRect(0, 0, 80, 190)), QRect(0, 0, 80, 190));
}

void tst_ForceViewFrame::drawings_everyCellAndPointLiesOnTheDrawnHand_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("handType");
    QTest::newRow("dot matrix, left hand") << DotMatrix << 0;
    QTest::newRow("dot matrix, right hand") << DotMatrix << 1;
    QTest::newRow("3D, left hand") << ThreeD << 0;
    QTest::newRow("3D, right hand") << ThreeD << 1;
}

void tst_ForceViewFrame::drawings_everyCellAndPointLiesOnTheDrawnHand()
{
    QFETCH(Kind, kind);
    QFETCH(int, handType);
    const QImage drawing(handType == 0 ? QStringLiteral(":/ForceView/pic/Hand_Left.png")
                                       : QStringLiteral(":/ForceView/pic/Hand_Right.png"));
    const QVector<bool> outside = outsideOfDrawing(drawing);

    // Every region fully lit at mid scale; what the view paints that is not the drawing's white or black
    // is a cell or a point.
    auto view = makeView(kind);
    QGraphicsView graphicsView;
    view->setHandType(static_cast<AbstractForceView::HAND_TYPE>(handType));
    view->buildView(&graphicsView);
    // The reference without a reading: what differs from it later was painted by update().
    const QImage clean = renderView(graphicsView);
    if (kind == DotMatrix)
        view->update(filledRegions({35, 60, 60, 60, 32, 55}, 127));
    else {
        // Normal force at mid scale, no shear; palm cells at mid scale.
        auto data = filledRegions({3, 6, 6, 6, 3, 55}, 0);
        // A finger region holds triples, so k takes steps of 3: index 0 and, in the longer
        // regions, 3 get the force, and the two values after each stay 0. 12500 is half of the
        // 25000 scale.
        for (int r = 0; r < 5; ++r)
            for (size_t k = 0; k < data[r].size(); k += 3)
                data[r][k] = 12500;
        data[5].assign(55, 100);
        view->update(data);
    }
    const QImage lit = renderView(graphicsView);

    int painted = 0;
    for (int y = 0; y < 520; ++y) {
        for (int x = 0; x < 520; ++x) {
            if (lit.pixel(x, y) == clean.pixel(x, y))
                continue;
            ++painted;
            // Same row-by-row index as in outsideOfDrawing(), with the drawing's width of 520.
            // QFAIL leaves the test at the first stray pixel.
            if (outside[y * 520 + x])
                QFAIL(qPrintable(QStringLiteral("reading painted outside the hand at (%1, %2)").arg(x).arg(y)));
        }
    }
    // Guards against a pass with nothing drawn: without a changed pixel the loop never reaches its
    // check.
    QVERIFY(painted > 500);
}

QTEST_MAIN(tst_ForceViewFrame)
#include "tst_ForceViewFrame.moc"
