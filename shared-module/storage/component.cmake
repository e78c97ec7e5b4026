# The storage module's portable logic: mount rules, unmounting, remount flags, erasing.
# Part of the interpreter library.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/__init__.cpp)
