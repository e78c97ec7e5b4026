# The console's line editor: cursor movement, editing keys, history, tab completion and automatic
# indentation for the friendly REPL and input().
ko_component(ko_shared_readline SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/readline.cpp)
add_dependencies(ko_shared_readline ko_genhdr)
