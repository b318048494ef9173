# Third-party libraries of Zb::Common (Debian packages, installed by tools/bootstrap.sh).
# The list of find calls is repeated for consumers in ZbCommonConfig.cmake.in and in the
# Requires line of zbcommon.pc.in: keep the three in step.

function(zb_link_dependencies target)
endfunction()
