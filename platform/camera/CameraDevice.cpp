// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/camera/CameraDevice.h"

#include <gst/gst.h>

#include <memory>

namespace {

// Turns a plain free function into a unique_ptr deleter, so each handle below is released on every
// return path.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
// gst_object_unref takes a gpointer, which cannot bind to Deleter's `void (*)(T*)` parameter,
// hence this typed wrapper.
void UnrefObject(GstDeviceMonitor* monitor)
{
    gst_object_unref(monitor);
}
void FreeCharText(gchar* text)
{
    g_free(text);
}
using MonitorPtr = std::unique_ptr<GstDeviceMonitor, Deleter<GstDeviceMonitor, UnrefObject>>;
using StructurePtr = std::unique_ptr<GstStructure, Deleter<GstStructure, gst_structure_free>>;
using TextPtr = std::unique_ptr<gchar, Deleter<gchar, FreeCharText>>;

// A property as text, whatever its type (PipeWire's are strings, others may be numbers).
QString Property(const GstStructure* properties, const char* key)
{
    const GValue* value = gst_structure_get_value(properties, key);
    if (!value)
        return {};
    if (G_VALUE_HOLDS_STRING(value))
        return QString::fromUtf8(g_value_get_string(value));
    // Other types are converted through a string GValue. The result stays empty when GLib has no
    // transform for the type, and the temporary is unset either way to free its string.
    GValue text = G_VALUE_INIT;
    g_value_init(&text, G_TYPE_STRING);
    QString out;
    if (g_value_transform(value, &text))
        out = QString::fromUtf8(g_value_get_string(&text));
    g_value_unset(&text);
    return out;
}

} // namespace

CameraFacts LookUpCamera(const QString& description)
{
    // The description is the model from the start, so every early return below still yields it.
    CameraFacts facts;
    facts.Model = description;
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return facts;
    MonitorPtr monitor(gst_device_monitor_new());
    if (!monitor)
        return facts;
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    if (!gst_device_monitor_start(monitor.get()))
        return facts;
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = devices; item; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        const TextPtr name(gst_device_get_display_name(device));
        const StructurePtr properties(gst_device_get_properties(device));
        // Devices are matched by display name only; the first match is taken and the break ends
        // the search.
        if (!name || !properties || QString::fromUtf8(name.get()) != description)
            continue;
        facts.Make = Property(properties.get(), "device.vendor.name").trimmed();
        if (const QString product = Property(properties.get(), "device.product.name").trimmed();
            !product.isEmpty())
            facts.Model = product;
        bool number = false;
        // Only a number of 90, 180 or 270 is kept: "0", "45" or a missing key leave Rotation at 0.
        const int rotation = Property(properties.get(), "api.libcamera.rotation").toInt(&number);
        if (number && (rotation == 90 || rotation == 180 || rotation == 270))
            facts.Rotation = rotation;
        break;
    }
    // The list holds a reference to each device; all are dropped before the monitor stops.
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor.get());
    return facts;
}
