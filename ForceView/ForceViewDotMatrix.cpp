/*
 * Paints readings straight into a copy of the hand drawing and shows that copy as one pixmap item.
 * buildView sets a new scene and reloads _image clean; each update adds dots to _image, then swaps
 * the pixmap item for one made from the result. Dots therefore stay until a newer value covers
 * them or the next buildView. _scene guards _pixmapItem, which dies with its scene.
 */
#include "ForceViewDotMatrix.h"

#include "force_view_cells.h"
#include "force_view_frame.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kRegionCount = 6;
constexpr int kPalmRegion = 5;
constexpr int kBarY = 7;
constexpr int kTickStep = 20;
constexpr double kLabelDivisor = 0.9;

// Rectangles as left, top, right, bottom (inclusive); only the top-left corner is used, as the origin
// of the region's cell offsets.
QRect regionRect(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

ForceViewDotMatrix::ForceViewDotMatrix()
    : _colorCount(255)
    , _saturation(255)
    , _value(255)
    , _barWidth(20)
    , _barHeight(180)
    , _handType(0)
    , _view(nullptr)
    , _pixmapItem(nullptr)
    , _dotSizes{{5, 4, 4, 4, 4, 7}}
{
    using namespace ForceViewCells;
    // Index, middle and ring finger share one cell table; only their origins in _regionRects
    // differ.
    const QList<QPoint> finger = fingerCells();
    _leftCells = {thumbCells(), finger, finger, finger, littleCells(), palmCells(false)};
    _rightCells = _leftCells;
    // Only the palm's value order and shape depend on the side. The other regions keep their
    // offsets and move with the origins.
    _rightCells[kPalmRegion] = palmCells(true);
    _regionRects = {
        {regionRect(55, 198, 94, 227), regionRect(291, 51, 315, 110), regionRect(343, 30, 367, 89),
         regionRect(397, 50, 421, 109), regionRect(443, 99, 462, 138), regionRect(347, 290, 466, 449)},
        {regionRect(430, 198, 469, 227), regionRect(202, 51, 226, 110), regionRect(151, 30, 175, 89),
         regionRect(99, 50, 123, 109), regionRect(53, 99, 72, 138), regionRect(67, 290, 186, 449)},
    };
}

// Call buildView before the next update: update picks the region origins by _handType, but the
// cells and the drawing are those of the last build.
void ForceViewDotMatrix::setHandType(AbstractForceView::HAND_TYPE type)
{
    _handType = type;
}

void ForceViewDotMatrix::buildView(QGraphicsView* view)
{
    _view = view;
    if (_view == nullptr)
        return;
    // The former scene goes with the items in it, _pixmapItem among them.
    QGraphicsScene* scene = ForceViewFrame::replaceScene(_view);
    _scene = scene;
    // Cleared before the drawing is loaded, so the early return below leaves no pointer to an item
    // deleted with the former scene.
    _pixmapItem = nullptr;
    _image = QImage(ForceViewFrame::drawingPath(_handType));
    _cells = _handType == 0 ? _leftCells : _rightCells;
    const int barX = ForceViewFrame::barX(_handType);
    if (_image.isNull()) {
        qCDebug(lcForceView) << "Failed to load image!";
        return;
    }
    _pixmap = QPixmap::fromImage(_image);
    _pixmapItem = scene->addPixmap(_pixmap);
    _pixmapItem->setPos(0, 0);
    _pixmapItem->setZValue(0);
    _view->fitInView(_pixmapItem, Qt::KeepAspectRatio);

    ForceViewFrame::addColourBar(scene, barX, kBarY, _barWidth, _barHeight, _saturation, _value);
    _palette = ForceViewFrame::makePalette(_colorCount, _barHeight, _saturation, _value);
    ForceViewFrame::addTicks(scene, barX, kBarY, _barWidth, _barHeight, kTickStep, kLabelDivisor);
}

void ForceViewDotMatrix::update(const std::vector<std::vector<uint16_t>>& data)
{
    if (_view == nullptr)
        return;
    if (!_image.isNull()) {
        // The painter lives only in this block: it has to be finished with _image before the
        // pixmap is made from it.
        QPainter painter(&_image);
        painter.setPen(Qt::NoPen);
        const QList<QRect>& rects = _regionRects[_handType == 0 ? 0 : 1];
        const int regions = std::min<int>(kRegionCount, static_cast<int>(data.size()));
        for (int r = 0; r < regions; ++r) {
            const std::vector<uint16_t>& values = data[r];
            if (values.empty())
                continue;
            const QPoint origin = rects[r].topLeft();
            const int d = _dotSizes[r];
            const QList<QPoint>& cells = _cells[r];
            const int count = std::min<int>(static_cast<int>(cells.size()), static_cast<int>(values.size()));
            for (int k = 0; k < count; ++k) {
                // The value is passed over, not moved to the next cell, so k stays in step with
                // the sensor's order.
                if (cells[k] == ForceViewCells::kNoDot)
                    continue;
                // Only the low byte counts: 0x0102 is drawn as 2. A byte of 255 takes the last
                // palette entry, 254.
                painter.setBrush(QBrush(getColorForValue(values[k] & 0xFF), Qt::SolidPattern));
                // Value 0 of the left thumb lands at (55, 198) + (1, 43) = (56, 241). The same
                // cell always gets the same rectangle, so a new dot covers the old one.
                painter.drawEllipse(QRect(origin + cells[k], QSize(d, d)));
            }
        }
    }
    _pixmap = QPixmap::fromImage(_image);
    // Without a living _scene the item is already gone and must not be deleted again.
    if (_scene && _pixmapItem != nullptr)
        delete _pixmapItem;
    _pixmapItem = nullptr;
    QGraphicsScene* scene = _view->scene();
    if (scene == nullptr)
        return;
    _scene = scene;
    _pixmapItem = scene->addPixmap(_pixmap);
    _pixmapItem->setPos(0, 0);
    // Keeps the drawing under the bar (1), ticks (2) and labels (3), although it was added after
    // them.
    _pixmapItem->setZValue(0);
    _view->fitInView(scene->sceneRect(), Qt::KeepAspectRatio);
}

QColor ForceViewDotMatrix::getColorForValue(uint16_t value)
{
    return ForceViewFrame::colorForValue(_palette, value);
}
