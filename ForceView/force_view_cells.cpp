/*
 * Builds the offset tables that tie a value's position in a region to its dot. Each function
 * appends cells in the sensor's value order, so order and count matter as much as the coordinates.
 * Values without a dot still take a kNoDot entry, which keeps later ones aligned.
 */
#include "force_view_cells.h"

namespace ForceViewCells {

QList<QPoint> thumbCells()
{
    QList<QPoint> cells;
    for (int y : {43, 37, 31, 25, 19})
        for (int x : {1, 8, 15, 22, 29})
            cells.append(QPoint(x, y));
    cells << kNoDot << QPoint(8, 13) << QPoint(15, 13) << QPoint(22, 13) << kNoDot;
    cells << kNoDot << QPoint(11, 7) << kNoDot << QPoint(18, 7) << kNoDot;
    return cells;
}

QList<QPoint> fingerCells()
{
    QList<QPoint> cells;
    for (int y : {67, 61, 55, 49, 43})
        cells << kNoDot << QPoint(6, y) << QPoint(11, y) << QPoint(16, y) << kNoDot;
    // The outer cells sit two pixels lower than the inner three, following the rounded finger.
    for (int y : {37, 31, 25, 19, 13})
        cells << QPoint(1, y + 2) << QPoint(6, y) << QPoint(11, y) << QPoint(16, y) << QPoint(21, y + 2);
    cells << kNoDot << QPoint(6, 7) << QPoint(11, 7) << QPoint(16, 7) << kNoDot;
    cells << kNoDot << kNoDot << QPoint(8, 1) << QPoint(13, 1) << kNoDot;
    return cells;
}

QList<QPoint> littleCells()
{
    QList<QPoint> cells;
    cells << kNoDot << QPoint(11, 1) << QPoint(6, 1) << kNoDot;
    for (int y : {6, 11, 16, 21, 26, 31, 36})
        cells << QPoint(16, y) << QPoint(11, y) << QPoint(6, y) << QPoint(1, y);
    return cells;
}

QList<QPoint> palmCells(bool isRight)
{
    QList<QPoint> left;
    for (int c = 0; c < 11; ++c) {
        const int present = c < 2 ? 3 : (c == 2 ? 4 : 5);
        for (int j = 0; j < 5; ++j)
            left << (j < present ? QPoint(1 + 10 * c, 1 + 10 * j) : kNoDot);
    }
    if (!isRight)
        return left;
    QList<QPoint> right;
    for (int c = 0; c < 11; ++c) {
        for (int j = 0; j < 5; ++j) {
            const QPoint cell = left[5 * c + 4 - j];
            // kNoDot is tested before mirroring, as it would otherwise become (103, -1) and pass
            // for a real cell. Right-hand value 2 comes from left cell 2, (1, 21), and lands at
            // (101, 21).
            right << (cell == kNoDot ? kNoDot : QPoint(102 - cell.x(), cell.y()));
        }
    }
    return right;
}

} // namespace ForceViewCells
