#pragma once

#include <cstdint>
#include <vector>

class QGraphicsView;

// A drawing of a hand's tactile sensor readings over a drawing of the left or right hand.
// Force data: six regions (thumb, index, middle, ring, little finger, palm) of 16-bit values whose
// meaning depends on the sensor kind; an empty region has no reading in that update.
// One view at a time builds into a graphics view: a view whose scene another view rebuilt is
// destroyed, not updated.
class AbstractForceView
{
public:
    // Every value other than HAND_LEFT draws the right hand.
    enum HAND_TYPE { HAND_LEFT = 0, HAND_RIGHT = 1 };

    // Side used by the next buildView; nothing is redrawn now.
    virtual void setHandType(AbstractForceView::HAND_TYPE type) = 0;
    // Draws the hand drawing, the colour bar and its labels into the view's scene; clears earlier readings.
    virtual void buildView(QGraphicsView* view) = 0;
    // Draws one reading; needs a preceding buildView.
    virtual void update(const std::vector<std::vector<uint16_t>>& data) = 0;
    // Leaves the graphics view, its scene and the scene's items alone.
    virtual ~AbstractForceView() = default;
};
