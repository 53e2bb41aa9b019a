#pragma once

#include "AbstractForceView.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <array>

class QGraphicsPixmapItem;
class QGraphicsScene;

// Dot-matrix tactile sensors: one dot per sensing cell, coloured by its 8-bit value and painted into
// the drawing, so a region without a new reading keeps the dots it showed last.
class ForceViewDotMatrix : public AbstractForceView
{
public:
    ForceViewDotMatrix();

    void setHandType(AbstractForceView::HAND_TYPE type) override;
    // Sets a new scene on the view (deleting the former one when the view owned it) and draws the clean
    // drawing of the side with the colour bar.
    void buildView(QGraphicsView* view) override;
    // Paints value k of region r into cell k of that region; empty regions and cells without a dot are
    // skipped, and a region shorter than its cell table paints only the values it has.
    void update(const std::vector<std::vector<uint16_t>>& data) override;
    ~ForceViewDotMatrix() override = default;

    // Palette entry min(value, 254): 0 cyan, 254 and above red.
    QColor getColorForValue(uint16_t value);

private:
    int _colorCount;
    int _saturation;
    int _value;
    int _barWidth;
    int _barHeight;
    int _handType;
    QList<QColor> _palette;
    QGraphicsView* _view;
    QPixmap _pixmap;
    QImage _image;
    QGraphicsPixmapItem* _pixmapItem;
    QList<QList<QPoint>> _cells;
    QList<QList<QPoint>> _leftCells;
    QList<QList<QPoint>> _rightCells;
    QList<QList<QRect>> _regionRects;
    std::array<uint8_t, 6> _dotSizes;
    // The scene that holds _pixmapItem: once it is gone, so is the item.
    QPointer<QGraphicsScene> _scene;
};
