#pragma once

#include <string>

class AbstractForceView;

class ForceViewFactory
{
public:
    virtual ~ForceViewFactory() = default;

    // "sensor_dot_matrix" and "sensor_3d" (exact, case-sensitive) give a new view that the caller owns;
    // any other name gives nullptr.
    static AbstractForceView* create(const std::string& sensorType);
};
