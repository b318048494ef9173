# Builds a consumer that takes the project in with add_subdirectory().
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerSteps.cmake)
build_and_run_consumer(${CONSUMER_SOURCE_DIR} ${WORK_DIR}/build -DZB_SOURCE_DIR=${ZB_SOURCE_DIR})
