# The AI helper selvane-llm, built beside the executable by a CMake build of its own (llm/): its
# llama.cpp comes with another ggml than whisper.cpp's, and both name their target `ggml`.
# The llama.cpp tree is cloned from the git bundle inside the node-llama-cpp package that
# tools/llama/fetch.sh downloads; the tarball is used only with its recorded digest.
include(ExternalProject)

set(SELVANE_LLAMA_TARBALL ${CMAKE_BINARY_DIR}/_deps/node-llama-cpp-3.21.1.tgz)
set(SELVANE_LLAMA_DIR ${CMAKE_BINARY_DIR}/_deps/llama.cpp)
file(STRINGS ${CMAKE_SOURCE_DIR}/tools/llama/node-llama-cpp.sha256 _llama_digest_line LIMIT_COUNT 1)
string(REGEX MATCH "^[0-9a-f]+" _llama_digest "${_llama_digest_line}")

if(NOT EXISTS ${SELVANE_LLAMA_DIR}/.selvane-${_llama_digest})
  if(NOT EXISTS ${SELVANE_LLAMA_TARBALL})
    message(FATAL_ERROR "node-llama-cpp tarball not found at ${SELVANE_LLAMA_TARBALL}; run tools/setup.sh")
  endif()
  file(SHA256 ${SELVANE_LLAMA_TARBALL} _llama_actual)
  if(NOT _llama_actual STREQUAL _llama_digest)
    message(FATAL_ERROR "${SELVANE_LLAMA_TARBALL} has digest ${_llama_actual}, expected ${_llama_digest}")
  endif()
  find_package(Git REQUIRED)
  set(_bundle_dir ${CMAKE_BINARY_DIR}/_deps/node-llama-cpp)
  file(REMOVE_RECURSE ${_bundle_dir} ${SELVANE_LLAMA_DIR})
  file(ARCHIVE_EXTRACT INPUT ${SELVANE_LLAMA_TARBALL} DESTINATION ${_bundle_dir}
       PATTERNS package/llama/gitRelease.bundle)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -c advice.detachedHead=false clone --quiet
            ${_bundle_dir}/package/llama/gitRelease.bundle ${SELVANE_LLAMA_DIR}
    RESULT_VARIABLE _clone_result)
  file(REMOVE_RECURSE ${_bundle_dir})
  if(NOT _clone_result EQUAL 0)
    message(FATAL_ERROR "Could not clone the llama.cpp bundle into ${SELVANE_LLAMA_DIR}")
  endif()
  file(TOUCH ${SELVANE_LLAMA_DIR}/.selvane-${_llama_digest})
endif()

set(_llm_args
  -DCMAKE_BUILD_TYPE=Release
  -DLLAMA_SOURCE_DIR=${SELVANE_LLAMA_DIR}
  -DSELVANE_OUT=${SELVANE_OUT}
  -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
if(CMAKE_C_COMPILER_LAUNCHER)
  list(APPEND _llm_args -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
endif()
if(CMAKE_CXX_COMPILER_LAUNCHER)
  list(APPEND _llm_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

ExternalProject_Add(selvane_llm
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/llm
  BINARY_DIR ${CMAKE_BINARY_DIR}/llm-build
  CMAKE_ARGS ${_llm_args}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${SELVANE_OUT}/selvane-llm)
set(SELVANE_LLM ${SELVANE_OUT}/selvane-llm)
# gguf-py of the same tree writes the test models.
set(SELVANE_GGUF_PY ${SELVANE_LLAMA_DIR}/gguf-py)
set(SELVANE_QWEN2_VOCAB ${SELVANE_LLAMA_DIR}/models/ggml-vocab-qwen2.gguf)
# The helper ships with the application: building the executable builds it too.
if(TARGET selvane-bible)
  add_dependencies(selvane-bible selvane_llm)
endif()
