#pragma once
// The scan driver: one complete scan of one page into a new held-image slot. Each ScanPage
// runs a whole connection (initialise, open the device, set it up, apply the queued settings,
// acquire one image, close); nothing stays open between scans. The settings queued by the scan
// dialog (AddScanCap, SetScanFrame) are emptied on every exit.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/Gear.h"

namespace cant {

namespace scanner {
class CScanConnection;
}

// One queued setting: capability id (0 = the scan area) and value.
struct CGearScanCap {
  uint16_t capId = 0;
  int32_t value = 0;
};

// Kinds of AddScanCap: 3 contrast, 4 brightness, 5 x resolution, 6 y resolution, 7 bit depth.
int AddScanCap(int kind, int value);
// Area in inches; (0, 0, 32767, 32767) is the whole glass.
int SetScanFrame(double left, double top, double right, double bottom);
const std::vector<CGearScanCap>& ScanQueue();
void ClearScanQueue();

void SetShowScannerUI(int flag);
void SetAutoBrightness(int flag);

// The device chosen by the user (empty: the first listed).
void SetScanDeviceName(const std::string& name);
std::string GetScanDeviceName();

// Opens the connection and sets it up for black and white or grey: 0, -1 (library),
// -3 (no device could be opened).
int OpenScanner(scanner::CScanConnection& connection, void* window, int grey);

// 0 with a new slot holding the page, -1 otherwise (*outSlot null).
int ScanPage(void* window, int showUI, HeldSlot* outSlot, int grey);
// Whether the last scan was cancelled by the user; read once.
bool TakeScanCancelled();
// Whether the last scan failed because no scanner was there to open (no scanner library, or
// no device listed); read once.
bool TakeScanFoundNoScanner();
// Thread-safe: stops the running scan (a progress window's Cancel).
void CancelScan();

// Sets the area (inches) and reports the frame the device took in `actual` (inches); 1 when
// the page has to be cut down after the transfer, 0 when the device took the frame as asked.
int NegotiateImageLayout(scanner::CScanConnection& connection, const double requested[4], double actual[4]);

// Whether a scanner library is there (no device is probed).
bool ScannerInstalled();

// Chooses the scanner: the device list is read off the calling thread by the caller's choice
// (see HeldSelectSource); kept as the device name.
// Filled by the scan dialogs: shows the list of devices and keeps the choice. The default
// keeps the stored device. True when a device was chosen.
using SelectSourceHandler = bool (*)(void* window);
void SetSelectSourceHandler(SelectSourceHandler handler);
bool HeldSelectSource(void* window);

// Test hook: device options set by name right after opening (a file for a file-serving
// device, a test picture).
void SetScanDeviceOptions(std::vector<std::pair<std::string, std::string>> options);

}  // namespace cant
