#pragma once

// Sensing cells of the dot-matrix sensors: per region, in value order, the offset from the region's
// origin to the top-left corner of the cell's dot; kNoDot marks a value the sensor delivers but that
// has no dot.

#include <QList>
#include <QPoint>

namespace ForceViewCells {

const QPoint kNoDot(-1, -1);

// Thumb, 35 cells: five full rows of five from the bottom up, then the rounded tip.
QList<QPoint> thumbCells();
// Index, middle and ring finger, 60 cells: twelve rows of five from the finger root up.
QList<QPoint> fingerCells();
// Little finger, 32 cells: eight rows of four from the tip down, each row right to left.
QList<QPoint> littleCells();
// Palm, 55 cells: eleven columns of five, cell 5c + j in column c. Left hand: columns at x 1 + 10c,
// cells top to bottom, the columns at the thumb's side holding three, three and four cells. Right
// hand: the left palm mirrored (x becomes 102 - x), each column's cells running bottom to top.
QList<QPoint> palmCells(bool isRight);

} // namespace ForceViewCells
