/*
 * Turns a sensor type's name into the newly allocated view that draws that sensor's readings.
 */
#include "ForceViewFactory.h"

#include "ForceView3D.h"
#include "ForceViewDotMatrix.h"

AbstractForceView* ForceViewFactory::create(const std::string& sensorType)
{
    if (sensorType == "sensor_dot_matrix")
        return new ForceViewDotMatrix;
    if (sensorType == "sensor_3d")
        return new ForceView3D;
    return nullptr;
}
