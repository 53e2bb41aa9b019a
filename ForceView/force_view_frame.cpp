/*
 * Supplies the scenery and colours common to the force views. Bar and palette derive their hues
 * separately, and agree only when the palette's hue span equals the bar's height. The z values 1,
 * 2 and 3 stack bar, ticks and labels over a drawing at 0.
 */
#include "force_view_frame.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QImage>
#include <QPen>
#include <QPixmap>
#include <QtMath>

Q_LOGGING_CATEGORY(lcForceView, "varn.forceview")

namespace ForceViewFrame {

namespace {
constexpr int kLeftBarX = 5;
constexpr int kRightBarX = 450;
constexpr int kLabelRaise = 4;
}

QString drawingPath(int handType)
{
    return handType == 0 ? QStringLiteral(":/ForceView/pic/Hand_Left.png")
                         : QStringLiteral(":/ForceView/pic/Hand_Right.png");
}

int barX(int handType)
{
    return handType == 0 ? kLeftBarX : kRightBarX;
}

void addColourBar(QGraphicsScene* scene, int x, int y, int width, int height, int saturation, int value)
{
    QImage bar(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        // Row 0 of a 180 pixel bar has hue 180 and row 179 hue 1. Hues end at 359, so the height
        // must not exceed that.
        const QRgb rgb = QColor::fromHsv(height - row, saturation, value, 255).rgb();
        auto* line = reinterpret_cast<QRgb*>(bar.scanLine(row));
        for (int column = 0; column < width; ++column)
            line[column] = rgb;
    }
    QGraphicsPixmapItem* item = scene->addPixmap(QPixmap::fromImage(bar));
    item->setPos(x, y);
    item->setZValue(1);
}

QList<QColor> makePalette(int count, int hueSpan, int saturation, int value)
{
    QList<QColor> palette;
    palette.reserve(count);
    for (int i = 0; i < count; ++i) {
        // With 255 entries and a span of 180, entry 0 has hue 180, entry 128 has 89 (89.6 cut off)
        // and entry 254 has 0. The division is done in double so that only the final cast drops a
        // fraction.
        const int hue = static_cast<int>(((i - count) * hueSpan) / static_cast<double>(-count));
        palette.append(QColor::fromHsv(hue, saturation, value, 255));
    }
    return palette;
}

void addTicks(QGraphicsScene* scene, int x, int y, int width, int height, int step, double divisor)
{
    // The end is included, so a height of 180 and a step of 20 give ten ticks, the last on the
    // bar's lower edge. The step must be above 0 or the loop never ends.
    for (int t = 0; t <= height; t += step) {
        QGraphicsLineItem* tick = scene->addLine(x, y + t, x + width, y + t, QPen(Qt::black));
        tick->setZValue(2);
        QGraphicsTextItem* label = scene->addText(QString::number(qRound(t / divisor)) + QStringLiteral("mN"), QFont());
        // Scene text takes the application palette's text colour; the drawing under it is always white.
        label->setDefaultTextColor(Qt::black);
        label->setPos(x + width, t - kLabelRaise);
        label->setZValue(3);
    }
}

QColor colorForValue(const QList<QColor>& palette, uint16_t value)
{
    // Without this an empty palette would be read at index -1.
    if (palette.isEmpty())
        return QColor(Qt::black);
    return palette[std::min<qsizetype>(value, palette.size() - 1)];
}

QGraphicsScene* replaceScene(QGraphicsView* view)
{
    QGraphicsScene* former = view->scene();
    auto* scene = new QGraphicsScene(view);
    // The view gets its new scene before the former one is deleted. setScene takes no ownership,
    // so the parent decides: a scene belonging to something else is left alone.
    view->setScene(scene);
    if (former != nullptr && former->parent() == view)
        delete former;
    return scene;
}

} // namespace ForceViewFrame
