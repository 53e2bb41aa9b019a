/*
 * Draws three-axis readings as separate scene items on top of a hand drawing that stays untouched.
 * buildView loads the drawing, colour bar, palette and point table of the side and fixes the
 * scene's size; each update then deletes the items of the update before and adds new ones. _items
 * holds those pointers and _scene tells whether they are still alive, so the two must change
 * together. Colours come from the palette that buildView fills, which is why it has to run first.
 */
#include "ForceView3D.h"

#include "force_view_cells.h"
#include "force_view_frame.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBarY = 12;
constexpr int kTickStep = 18;
// Equals _barHeight / _colorCount (180 / 25000), so a tick's label is the palette index whose hue
// the bar shows there: tick 18 reads 2500, and both have hue 162. Change the three together.
constexpr double kLabelDivisor = 0.0072;
constexpr int kValuesPerPoint = 3;
constexpr int kPalmDotSize = 7;
constexpr int kShearPenWidth = 5;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kArrowScale = 0.001953125f;     // head length S / 512

} // namespace

ForceView3D::ForceView3D()
    : _fingerCount(5)
    , _colorCount(25000)
    , _palmFullScale(200)
    , _saturation(255)
    , _value(255)
    , _barWidth(20)
    , _barHeight(180)
    , _handType(0)
    , _view(nullptr)
    , _palmRects{QRect(QPoint(347, 290), QPoint(466, 449)), QRect(QPoint(67, 290), QPoint(186, 449))}
{
    // One list per region in the order of the data, so index _fingerCount is the palm. Finger
    // points are pixels of the drawing, which lies at (0, 0); palm cells are offsets from the
    // corner of a _palmRects entry.
    _leftPoints = {{QPoint(70, 228)},
                   {QPoint(304, 65), QPoint(304, 95)},
                   {QPoint(356, 45), QPoint(356, 75)},
                   {QPoint(410, 65), QPoint(410, 95)},
                   {QPoint(456, 114)},
                   ForceViewCells::palmCells(false)};
    _rightPoints = {{QPoint(445, 228)},
                    {QPoint(217, 65), QPoint(217, 95)},
                    {QPoint(166, 45), QPoint(166, 75)},
                    {QPoint(112, 65), QPoint(112, 95)},
                    {QPoint(68, 114)},
                    ForceViewCells::palmCells(true)};
}

// A buildView must come before the next update: update takes the palm's origin from _handType but
// the points from the last build.
void ForceView3D::setHandType(AbstractForceView::HAND_TYPE type)
{
    _handType = type;
}

// Deleting an item also takes it out of its scene. The list is emptied in either case, so no
// pointer is deleted twice.
void ForceView3D::removeItems()
{
    // Items of a scene deleted meanwhile went with it.
    if (_scene)
        qDeleteAll(_items);
    _items.clear();
}

void ForceView3D::buildView(QGraphicsView* view)
{
    _view = view;
    if (_view == nullptr)
        return;
    QGraphicsScene* scene = _view->scene();
    if (scene == nullptr) {
        scene = new QGraphicsScene(_view);
        _view->setScene(scene);
    } else {
        // Must come before clear(), which deletes all items of the scene and would leave _items
        // pointing at freed ones.
        removeItems();
        scene->clear();
        // A null rectangle drops the fixed size set by the build before, so the scene again
        // follows its items.
        scene->setSceneRect(QRectF());
    }
    _scene = scene;
    _image = QImage(ForceViewFrame::drawingPath(_handType));
    _points = _handType == 0 ? _leftPoints : _rightPoints;
    const int barX = ForceViewFrame::barX(_handType);
    if (_image.isNull()) {
        qCDebug(lcForceView) << "Failed to load image!";
        return;
    }
    QGraphicsPixmapItem* drawing = scene->addPixmap(QPixmap::fromImage(_image));
    drawing->setPos(0, 0);
    drawing->setZValue(0);
    _view->fitInView(drawing, Qt::KeepAspectRatio);

    ForceViewFrame::addColourBar(scene, barX, kBarY, _barWidth, _barHeight, _saturation, _value);
    // The hue span is the bar's height because the bar's hue falls by one per pixel row; palette
    // and bar then show the same colours.
    _palette = ForceViewFrame::makePalette(_colorCount, _barHeight, _saturation, _value);
    ForceViewFrame::addTicks(scene, barX, kBarY, _barWidth, _barHeight, kTickStep, kLabelDivisor);
    // The labels reach past the drawing (above it, and beyond its right edge on the right hand): show
    // them whole, and keep the scene this size so that readings never bring up scroll bars.
    scene->setSceneRect(scene->itemsBoundingRect());
    _view->fitInView(scene->sceneRect(), Qt::KeepAspectRatio);
}

void ForceView3D::update(const std::vector<std::vector<uint16_t>>& data)
{
    if (_view == nullptr)
        return;
    // Has to run while _scene still names the scene that held these items. With _scene set to the
    // current scene first, items that went with a deleted scene would be deleted again.
    removeItems();
    QGraphicsScene* scene = _view->scene();
    // The palm is read at index _fingerCount, so six lists are needed; before the first buildView
    // there are none.
    if (scene == nullptr || _points.size() <= _fingerCount)
        return;
    _scene = scene;

    const int fingers = std::min<int>(_fingerCount, static_cast<int>(data.size()));
    for (int r = 0; r < fingers; ++r) {
        const std::vector<uint16_t>& values = data[r];
        const QList<QPoint>& points = _points[r];
        // A point is drawn only when all three of its values came.
        const int complete = std::min<int>(static_cast<int>(points.size()),
                                           static_cast<int>(values.size()) / kValuesPerPoint);
        for (int k = 0; k < complete; ++k) {
            const int x = points[k].x();
            const int y = points[k].y();
            const uint16_t n = values[kValuesPerPoint * k];
            const uint16_t s = values[kValuesPerPoint * k + 1];
            const uint16_t direction = values[kValuesPerPoint * k + 2];

            // The diameter grows by one pixel per 1000: 10 at 0, 35 at 25000. Halving it for the
            // corner is integer division, so an odd diameter sits half a pixel right of and below
            // the point.
            const int d = n / 1000 + 10;
            QGraphicsEllipseItem* circle = scene->addEllipse(QRectF(x - d / 2, y - d / 2, d, d), Qt::NoPen,
                                                             QBrush(getColorForValue(n), Qt::SolidPattern));
            _items.append(circle);
            if (s == 0)
                continue;

            // Single precision throughout: straight up must end on the point's own column.
            const float angle = static_cast<float>(direction) - 90.0f;
            // Scene y runs downwards, so after the shift by 90 degrees direction 0 gives -90,
            // which is up, and direction 90 gives 0, which is right.
            const float radians = angle * kDegreesToRadians;
            const float sine = std::sin(radians);
            const float cosine = std::cos(radians);
            const int length = s >> 8;
            // The cast truncates. At straight up the cosine is a tiny residue rather than 0; a
            // float sum with x rounds it away, while a double sum could end just below x and lose
            // a whole pixel.
            const int endX = static_cast<int>(static_cast<float>(x) + static_cast<float>(length) * cosine);
            const int endY = static_cast<int>(static_cast<float>(y) + static_cast<float>(length) * sine);
            const QColor shearColour = getColorForValue(s);
            const QPen pen(QBrush(shearColour, Qt::SolidPattern), kShearPenWidth, Qt::SolidLine, Qt::SquareCap,
                           Qt::BevelJoin);
            _items.append(scene->addLine(x, y, endX, endY, pen));

            const float f = static_cast<float>(s) * kArrowScale;
            QPolygonF head;
            // The tip is the item's origin, with the notch 0.6 f and the two rear corners f behind
            // it, so the rotation below turns the head about its tip.
            head << QPointF(0, 0) << QPointF(-f, -0.3f * f) << QPointF(-0.6f * f, 0) << QPointF(-f, 0.3f * f);
            QGraphicsPolygonItem* arrow = scene->addPolygon(head, Qt::NoPen, QBrush(shearColour, Qt::SolidPattern));
            // The tip goes half a head length past the line's end. For s = 5120 the line is 20
            // long and f is 10, so the tip lies 25 from the point and the rear corners' base 15.
            arrow->setPos(static_cast<float>(endX) + 0.5f * f * cosine, static_cast<float>(endY) + 0.5f * f * sine);
            arrow->setRotation(angle);
            _items.append(arrow);
        }
    }

    const int palm = _fingerCount;
    if (static_cast<int>(data.size()) <= palm)
        return;
    const std::vector<uint16_t>& palmValues = data[palm];
    const QList<QPoint>& cells = _points[palm];
    // The former dots are already gone here, so a palm of another length leaves the palm blank
    // rather than showing old values.
    if (static_cast<int>(palmValues.size()) != static_cast<int>(cells.size()))
        return;
    const QPoint origin = _palmRects[_handType == 0 ? 0 : 1].topLeft();
    for (int i = 0; i < cells.size(); ++i) {
        if (cells[i] == ForceViewCells::kNoDot)
            continue;
        // Palm readings are 8-bit: full scale at _palmFullScale, so 200 and above are red.
        const int scaled = static_cast<int>((palmValues[i] * _colorCount) / static_cast<double>(_palmFullScale));
        // Every 8-bit reading fits: 100 gives 12500, the middle of the palette, and 255 gives
        // 31875, which the colour lookup limits to the last entry.
        const uint16_t index = static_cast<uint16_t>(scaled);
        const QPoint at = origin + cells[i];
        _items.append(scene->addEllipse(QRectF(at.x(), at.y(), kPalmDotSize, kPalmDotSize), Qt::NoPen,
                                        QBrush(getColorForValue(index), Qt::SolidPattern)));
    }
}

// Black until a buildView has found its drawing, because the palette is empty before that.
QColor ForceView3D::getColorForValue(uint16_t value)
{
    return ForceViewFrame::colorForValue(_palette, value);
}
