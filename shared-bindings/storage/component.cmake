# The storage module's Python-facing layer (argument tables, module table).
# Part of the interpreter library, like every module binding.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp)
