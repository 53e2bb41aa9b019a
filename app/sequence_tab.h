#pragma once

#include <QTableWidgetItem>

// Column of the sequence table that shows each motor (by motor index): the thumb root first, then
// the thumb and the fingers.
inline constexpr int FINGER_COLUMN_MAPPING[6] = {1, 2, 3, 4, 5, 0};

// One cell of the sequence table; every changed value gets a new one.
class MyQTableWidgetItem : public QTableWidgetItem
{
public:
    using QTableWidgetItem::QTableWidgetItem;
    ~MyQTableWidgetItem() override;
};
