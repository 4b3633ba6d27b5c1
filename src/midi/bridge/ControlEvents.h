#pragma once
// Controller events of chunks that produce them (controller chunks, pedal marks).
class CMidiControlEvent;
class CMidiMeasure;
class IControlChange;

// With an event: refreshes that one from its control. Without: updates the events the
// chunk already owns, one per control, deletes those beyond the control count (through the
// measure, so queue and player forget them first) or creates one per control when it owns
// none. Returns the last event handled.
CMidiControlEvent* BuildControlEvents(IControlChange* source, CMidiMeasure* measure, CMidiControlEvent* event);
