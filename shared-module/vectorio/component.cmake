# The vectorio module's portable logic: shape geometry and the drawing object behind each shape.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/VectorShape.cpp)
