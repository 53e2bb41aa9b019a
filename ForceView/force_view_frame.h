#pragma once

// What both force views draw around the readings: the hand drawing, the colour bar with its ticks and
// labels, and the palette that turns a value into a colour.

#include <QColor>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>

class QGraphicsScene;
class QGraphicsView;

Q_DECLARE_LOGGING_CATEGORY(lcForceView)

namespace ForceViewFrame {

// Resource path of the drawing of the side: 0 the left hand, any other value the right hand.
QString drawingPath(int handType);
// x of the colour bar: the upper corner of the side-view half of the drawing.
int barX(int handType);

// Colour bar of width by height pixels at (x, y), z 1: row r has hue height - r, so the top row is
// cyan (hue 180 for a height of 180) and the bottom row nearly red.
void addColourBar(QGraphicsScene* scene, int x, int y, int width, int height, int saturation, int value);
// count entries; entry i has hue (N - i) * hueSpan / N rounded towards zero: entry 0 cyan, the last red.
QList<QColor> makePalette(int count, int hueSpan, int saturation, int value);
// A black tick across the bar every step pixels from its top (z 2), each labelled with t / divisor
// rounded, followed by "mN", at (x + width, t - 4) (z 3).
void addTicks(QGraphicsScene* scene, int x, int y, int width, int height, int step, double divisor);
// Palette entry min(value, size - 1); black for an empty palette.
QColor colorForValue(const QList<QColor>& palette, uint16_t value);

// A new scene for view, owned by the view; the view's former scene is deleted when the view owned it.
QGraphicsScene* replaceScene(QGraphicsView* view);

} // namespace ForceViewFrame
