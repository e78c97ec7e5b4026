# The tilepalettemapper module's portable logic.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TilePaletteMapper.cpp)
