#pragma once

#include "AbstractForceView.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QGraphicsItem;
class QGraphicsScene;

// Three-axis tactile sensors: each fingertip point is a circle whose size and colour follow its normal
// force and, under shear, a line with an arrow head in the shear direction; the palm cells are dots.
// Each update replaces the items of the one before, so readings never accumulate.
class ForceView3D : public AbstractForceView
{
public:
    ForceView3D();

    void setHandType(AbstractForceView::HAND_TYPE type) override;
    // Empties the view's scene (or gives it a new one) and draws the drawing of the side with the colour bar.
    void buildView(QGraphicsView* view) override;
    // Finger region r: three values per point (normal force N, shear force S, direction D in degrees
    // clockwise from up); only complete points are drawn. The palm is drawn only with exactly 55 values.
    void update(const std::vector<std::vector<uint16_t>>& data) override;
    ~ForceView3D() override = default;

    // Palette entry min(value, 24999): 0 cyan, 25000 and above red.
    QColor getColorForValue(uint16_t value);

private:
    void removeItems();

    int _fingerCount;
    int _colorCount;
    int _palmFullScale;
    int _saturation;
    int _value;
    int _barWidth;
    int _barHeight;
    int _handType;
    QList<QColor> _palette;
    QGraphicsView* _view;
    QImage _image;
    QList<QGraphicsItem*> _items;
    QList<QList<QPoint>> _points;
    QList<QList<QPoint>> _leftPoints;
    QList<QList<QPoint>> _rightPoints;
    QList<QRect> _palmRects;
    // The scene that holds _items: once it is gone, so are they.
    QPointer<QGraphicsScene> _scene;
};
