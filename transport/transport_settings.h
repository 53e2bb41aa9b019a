#pragma once

#include <QString>

// Settings of the transport layer. The application reads them from its settings file and hands them
// in; until it does, and for tests that never do, each holds its default. Read on every use, so a
// value handed in later applies to the next open.
class TransportSettings
{
public:
    // The CAN plugin when none is handed in.
    static constexpr const char* kDefaultCanPlugin = "peakcan";

    // The Qt CAN bus plugin behind every CAN path (channel listing, CAN byte stream, CAN register
    // client); an empty or blank name restores the default.
    static void setCanPlugin(const QString& plugin);
    static QString canPlugin();
};
