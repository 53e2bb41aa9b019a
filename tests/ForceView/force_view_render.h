#pragma once

#include <QColor>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QtTest>

#include <cstdint>
#include <functional>
#include <vector>

// Scene rendered 1:1 into a white 520 by 520 image: a pixel is the scene point of the same coordinates,
// so the drawings' pixel coordinates can be checked directly.
inline QImage renderScene(QGraphicsScene* scene)
{
    QImage image(520, 520, QImage::Format_ARGB32);
    image.fill(Qt::white);
    if (scene == nullptr)
        return image;
    QPainter painter(&image);
    scene->render(&painter, QRectF(0, 0, 520, 520), QRectF(0, 0, 520, 520), Qt::IgnoreAspectRatio);
    return image;
}

inline QImage renderView(QGraphicsView& view)
{
    return renderScene(view.scene());
}

// Bounding box of the pixels of exactly this colour inside area (empty when there are none).
inline QRect boundsOfColour(const QImage& image, const QColor& colour, const QRect& area = QRect(0, 0, 520, 520))
{
    const QRgb wanted = colour.rgb();
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

inline QColor hsv(int hue)
{
    return QColor::fromHsv(hue, 255, 255);
}

// Six regions, each filled with value.
inline std::vector<std::vector<uint16_t>> filledRegions(const std::vector<int>& sizes, uint16_t value)
{
    std::vector<std::vector<uint16_t>> data;
    for (int size : sizes)
        data.emplace_back(size, value);
    return data;
}

// The colour bar lies in x 5..25 (left hand) or 450..470 (right hand), rows 7..192 at most.
inline QRect barArea(bool isRight)
{
    return QRect(isRight ? 450 : 5, 0, 20, 200);
}

// An aliased circle or dot inscribed in its pixel square (or a box of several): inside the square and
// covering all of it but the square's rim.
inline void verifyFillsSquare(const QRect& painted, const QRect& square)
{
    QVERIFY2(square.contains(painted), qPrintable(QStringLiteral("painted %1,%2 %3x%4")
                                                      .arg(painted.x()).arg(painted.y())
                                                      .arg(painted.width()).arg(painted.height())));
    QVERIFY(painted.contains(square.adjusted(1, 1, -1, -1)));
}
