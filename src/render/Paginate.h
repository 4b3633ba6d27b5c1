#pragma once
// Pagination: a part's bar columns cut into lines as wide as the pages allow and the lines
// stacked on pages, each page taking its template from the part's page templates in order.
// In long view every column stands on one line on one page as wide as that line.
class CPart;

// Replaces every page of the part (pointers to the old pages are invalid afterwards), then
// rebuilds the score's page list.
void PaginatePart(CPart& part, bool longView);

// Makes the score paginate through PaginatePart and the parts delete their pages, the bar
// columns re-space their events through the justifier (CSystem::RecomputeLayout) and lines
// merge their columns through the bar columns' measure moves. Called once at start-up (and
// by tests and tools that lay scores out).
void InstallPagination();
