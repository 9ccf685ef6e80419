/*
 * Lists the serial devices, each as text or as one JSON object per line. RunPorts takes the rows
 * from ListSerialDevices and, when asked to probe, opens and closes each port in turn before
 * printing it. The probe travels as a pointer that is null when none was made, and this decides
 * whether the printers tell what opening did or only what the device's presence and access rights
 * suggest.
 */
#include "ports_command.h"

#include <cstdio>

#include "cli_options.h"
#include "json_text.h"
#include "programming/command_texts.h"
#include "serial/serial_link.h"
#include "serial_devices.h"

namespace {

struct Probe {
  bool Opens = false;
  std::string Failure;
};

// Opened and closed again as the window's port test does; this is what may reset a board.
Probe ProbePort(const std::string& port) {
  Probe probe;
  probe.Opens = SerialLink::PortOpen(PortModeFor(port).c_str());
  // Fetched before PortClose, so that closing cannot disturb the reason for this opening.
  probe.Failure = SerialLink::PortOpenFailure();
  SerialLink::PortClose();
  return probe;
}

std::string Status(const SerialDevice& row, const Probe* probe) {
  // A probe outweighs the listing: what opening really did is told even for a row not marked
  // present.
  if (probe != nullptr)
    return probe->Opens ? "opens" : "does not open" + (probe->Failure.empty() ? "" : " (" + probe->Failure + ")");
  if (!row.Present) return "no such device";
  return row.Info.MayOpen ? "access ok" : "no access (" + row.Info.AccessReason + ")";
}

// The names that find this port again wherever it is plugged in, when there are any.
std::string Identities(const SerialPortInfo& port) {
  std::string text;
  if (!port.ById.empty()) text = port.ById;
  // With both names known the text reads "<by-id> or usb:<serial>"; with only the serial,
  // "usb:<serial>".
  if (!port.Serial.empty()) text += (text.empty() ? "" : " or ") + std::string("usb:") + port.Serial;
  return text;
}

void PrintText(const SerialDevice& row, const Probe* probe) {
  std::string line = row.Port;
  // A mapped port shows the real device behind it and what mapped it.
  if (!row.MappedBy.empty()) line += " -> " + row.Info.Device + " (" + row.MappedBy + ")";
  std::puts(EscapeControls(line + ": " + Status(row, probe)).c_str());
  if (const std::string details = PortDescription(row.Info); !details.empty())
    std::puts(EscapeControls("  " + details).c_str());
  if (const std::string names = Identities(row.Info); !names.empty())
    std::puts(EscapeControls("  --port " + names).c_str());
}

// Empty text becomes null, so the field is there in every object and a reader need not test for
// it.
JsonObject& AddText(JsonObject& object, const char* name, const std::string& text) {
  return text.empty() ? object.AddNull(name) : object.Add(name, text);
}

void PrintJson(const SerialDevice& row, const Probe* probe) {
  const SerialPortInfo& port = row.Info;
  JsonObject object;
  object.Add("port", row.Port).Add("device", port.Device);
  AddText(object, "mapped_by", row.MappedBy);
  object.Add("present", row.Present);
  AddText(object, "name", port.Name);
  object.Add("identity", PortIdentity(port));
  AddText(object, "by_id", port.ById);
  AddText(object, "friendly_name", port.FriendlyName);
  AddText(object, "driver", port.Driver);
  AddText(object, "vendor_id", port.VendorId);
  AddText(object, "product_id", port.ProductId);
  AddText(object, "manufacturer", port.Manufacturer);
  AddText(object, "product", port.Product);
  AddText(object, "serial", port.Serial);
  // Access rights count only for a device that is there; an absent one gives false here and its
  // absence as the reason.
  object.Add("may_open", row.Present && port.MayOpen);
  AddText(object, "access_reason", row.Present ? port.AccessReason : "no such device");
  // These two fields appear only after a probe, so their absence means not tried rather than
  // failed.
  if (probe != nullptr) {
    object.Add("opens", probe->Opens);
    AddText(object, "open_failure", probe->Failure);
  }
  std::puts(object.Text().c_str());
}

}  // namespace

int RunPorts(const CliOptions& options) {
  const auto rows = ListSerialDevices();
  for (const auto& row : rows) {
    Probe probe;
    if (options.Probe) probe = ProbePort(row.Port);
    const Probe* probed = options.Probe ? &probe : nullptr;
    if (options.Json)
      PrintJson(row, probed);
    else
      PrintText(row, probed);
  }
  // With JSON asked for, an empty list prints nothing, keeping stdout free of lines that are not
  // objects.
  if (rows.empty() && !options.Json) std::puts("no serial ports found");
  // Zero even when no port was found or a probe failed: the listing itself is the result.
  return 0;
}
