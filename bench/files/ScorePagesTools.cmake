# The measuring tools of the program's laid-out and printed pages. Their sources build against
# older trees too (drop_in_tools.sh copies them and this file into one).

# cant-score-pages: files opened as the program opens them (MIDI files converted), laid out,
# one row each (notes per staff, bars in error, pages, staff sizes, changes named), and their
# pages drawn as the screen shows them.
add_executable(cant-score-pages ScorePagesTool.cpp)
target_link_libraries(cant-score-pages PRIVATE cant_view cant_ui_midiscore cant_score_import cant_spanning cant_layout
                                               Qt6::Widgets)

# cant-print-collisions: files printed through the program's print path to PDF, the pages
# rendered, and the objects that run into another staff, its marks or a text block counted by
# kind (PrintCheck.h). Builds against older trees too (their print path may only turn the sheet).
add_executable(cant-print-collisions PrintCollisionsTool.cpp PrintCheck.cpp)
target_link_libraries(cant-print-collisions PRIVATE cant_view cant_ui_midiscore cant_score_import cant_spanning
                                                    cant_layout PkgConfig::POPPLER_CPP Qt6::Widgets)
file(STRINGS ${PROJECT_SOURCE_DIR}/src/view/print/ScorePrint.h print_page_match REGEX "MatchPrinterPage")
if(NOT print_page_match)
  target_compile_definitions(cant-print-collisions PRIVATE CANT_PRINT_ORIENTATION_ONLY)
endif()
# The lyric word lists the program installs at start (trees that have them).
if(TARGET cant_lyric_words)
  foreach(tool cant-score-pages cant-print-collisions)
    target_link_libraries(${tool} PRIVATE cant_lyric_words)
    target_compile_definitions(${tool} PRIVATE CANT_TOOL_WORD_LISTS)
  endforeach()
endif()
