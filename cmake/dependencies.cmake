# Which project libraries each target may include, and so links: the one
# place this is written. The CMakeLists take their link lists from here
# (slatewright_link), and the dependency_check test fails when a file
# includes a library its target does not list, when a target lists one it
# does not include, when a build's links differ from this table, and when
# the table has a cycle.
#
# The graph reads upwards:
#   platform, core
#   events, write, seal
#   exthdr, sampletags, structure
#   undo, fields
#   metadata, metaio, changes
#   upgrade, tags, report
#   scan
#   describe
#   clip
#   driver
#
# One line per target: sw_dependency(<target> <folder> [OWNS <file>...]
# [USES <target>...]). A new library or program gets its line here; a new
# file in a folder needs none unless it belongs to a second target of that
# folder (OWNS). See cmake/dependency_tools.cmake for the rules.

# ---- the tool ---------------------------------------------------------------
# The platform layer reads names with core's header-only UTF-8 decoder.
sw_dependency(sw_platform       platform    USES sw_core)
sw_dependency(sw_core           core)
# What the steps tell, and the one table of the texts printed for it.
sw_dependency(sw_events         events      USES sw_core)
# The one verified write in place, for the edit and the undo alike.
sw_dependency(sw_write          write       USES sw_core sw_platform)
sw_dependency(sw_exthdr_record  exthdr      USES sw_core)
# A record is used only where its ranges lie in the clip's headers, which
# the chunk walker finds.
# Which ASC MHL histories seal a clip, and the whole-file check against them.
sw_dependency(sw_seal           seal        USES sw_platform)
sw_dependency(sw_undo           undo        USES sw_core sw_events sw_platform sw_write sw_structure)
sw_dependency(sw_sampletags     sampletags  USES sw_core sw_events)
sw_dependency(sw_structure      structure   USES sw_core)
# The field table: every tag's field, kind and place in each output.
sw_dependency(sw_fields         fields      USES sw_core sw_events sw_exthdr_record)
sw_dependency(sw_metadata       metadata    USES sw_core sw_events sw_exthdr_record sw_fields)
# Metadata in and out (JSON, CSV, the tags file); for the driver to call.
sw_dependency(sw_metaio         metaio      USES sw_core sw_events sw_platform sw_exthdr_record sw_fields sw_changes sw_seal)
# The dry run's changed fields, in the field table's forms.
sw_dependency(sw_changes        changes     USES sw_core sw_events sw_exthdr_record sw_fields)
# The header step: it is handed what to store.
sw_dependency(sw_upgrade        upgrade     USES sw_events sw_exthdr_record sw_metadata sw_metaio)
# The tags file, checked against the clips it is handed.
sw_dependency(sw_tags           tags        USES sw_events sw_metaio sw_platform)
# The text, JSON and CSV reporters, all made of the run's events and facts.
sw_dependency(sw_report         report      USES sw_core sw_events sw_changes sw_metaio sw_platform sw_undo sw_seal)
sw_dependency(sw_scan           scan        USES sw_core sw_events sw_exthdr_record sw_upgrade sw_sampletags sw_structure)
# The plain pass the fast one is held against (the scan's rules with the
# every-offset search); never linked by the tool.
sw_dependency(sw_scan_reference scan        OWNS container_scan_reference.cpp USES sw_scan)
# What a clip holds, for --report, --json and --csv.
sw_dependency(sw_describe       describe    USES sw_core sw_events sw_exthdr_record sw_fields sw_metaio sw_sampletags
                                                 sw_upgrade sw_scan)
# One open clip: the edit (pass, check, verified write) or the report.
sw_dependency(sw_clip           clip        USES sw_core sw_events sw_platform sw_write sw_seal sw_exthdr_record sw_metaio
                                                 sw_changes sw_scan sw_structure sw_undo sw_describe)
# The driving: the command line, the walk, the open checks, each kind of run.
sw_dependency(sw_driver         driver      USES sw_core sw_events sw_platform sw_exthdr_record sw_fields sw_metadata
                                                 sw_metaio sw_changes sw_structure sw_scan sw_undo sw_tags sw_report
                                                 sw_describe sw_clip sw_seal)
sw_dependency(slatewright       driver      OWNS main.cpp USES sw_driver)

# ---- tools, tests, fuzzing, benchmarks --------------------------------------
sw_dependency(sw_avi_builder    tools       USES sw_core sw_exthdr_record)
sw_dependency(make_sample_clip  tools       OWNS make_sample_clip.cpp USES sw_avi_builder)

sw_dependency(sw_test_support   tests/support     USES sw_core sw_events sw_platform sw_scan sw_avi_builder)
# Without GoogleTest, for the Windows seal check too.
sw_dependency(sw_seal_test_support tests/support OWNS mhl_history.h mhl_history.cpp seal_scenarios.h seal_scenarios.cpp
                                                  USES sw_seal)
sw_dependency(core_tests        tests/core        USES sw_core)
sw_dependency(platform_tests    tests/platform    USES sw_platform sw_test_support)
sw_dependency(driver_tests      tests/driver      USES sw_core sw_events sw_platform sw_fields sw_driver sw_report sw_avi_builder sw_seal
                                                  sw_test_support)
sw_dependency(clip_tests        tests/clip        USES sw_core sw_events sw_platform sw_seal sw_exthdr_record sw_changes sw_describe
                                                  sw_clip sw_undo sw_write sw_avi_builder sw_test_support)
sw_dependency(events_tests      tests/events      USES sw_core sw_events)
sw_dependency(upgrade_tests     tests/upgrade     USES sw_core sw_events sw_upgrade sw_avi_builder)
sw_dependency(changes_tests     tests/changes     USES sw_exthdr_record sw_changes sw_avi_builder)
sw_dependency(fields_tests      tests/fields      USES sw_fields sw_avi_builder)
sw_dependency(write_tests       tests/write       USES sw_core sw_platform sw_write sw_test_support)
sw_dependency(undo_tests        tests/undo        USES sw_core sw_events sw_platform sw_undo sw_avi_builder sw_test_support)
sw_dependency(metadata_tests    tests/metadata    USES sw_core sw_events sw_metadata sw_avi_builder)
sw_dependency(report_tests      tests/report      USES sw_core sw_events sw_metaio sw_report)
sw_dependency(metaio_tests      tests/metaio      USES sw_events sw_platform sw_exthdr_record sw_changes sw_metaio sw_avi_builder)
sw_dependency(sampletags_tests  tests/sampletags  USES sw_core sw_events sw_sampletags)
sw_dependency(seal_tests        tests/seal        USES sw_platform sw_seal sw_seal_test_support sw_test_support)
sw_dependency(scan_tests        tests/scan        USES sw_core sw_events sw_exthdr_record sw_scan sw_scan_reference sw_test_support)
sw_dependency(structure_tests   tests/structure   USES sw_core sw_structure sw_scan sw_avi_builder sw_test_support)
sw_dependency(e2e_tests         tests/e2e         USES sw_core sw_platform sw_exthdr_record sw_seal sw_test_support
                                                  sw_seal_test_support)
sw_dependency(peer_tests        tests/peer        USES sw_core sw_events sw_structure sw_scan sw_avi_builder sw_test_support)
sw_dependency(spreadsheet_tests tests/spreadsheet USES sw_exthdr_record sw_test_support)
sw_dependency(windows_utf8_names_check tests/windows USES sw_platform)
sw_dependency(windows_case_fold_check tests/windows OWNS case_fold_check.cpp USES sw_platform)
sw_dependency(windows_seal_check tests/windows OWNS seal_check.cpp USES sw_platform sw_seal sw_seal_test_support)

sw_dependency(sw_fuzz_input     fuzz)
sw_dependency(fuzz_pipeline     fuzz        OWNS fuzz_pipeline.cpp
                                            USES sw_core sw_events sw_exthdr_record sw_metadata sw_structure sw_scan sw_scan_reference
                                                 sw_fuzz_input)
sw_dependency(make_fuzz_seeds   fuzz        OWNS make_fuzz_seeds.cpp USES sw_avi_builder sw_fuzz_input)
sw_dependency(buffer_overrun_probe fuzz     OWNS buffer_overrun_probe.cpp USES sw_core)
sw_dependency(fuzz_manifest     fuzz        OWNS fuzz_manifest.cpp USES sw_seal)
sw_dependency(make_manifest_seeds fuzz      OWNS make_manifest_seeds.cpp USES sw_seal_test_support)

sw_dependency(scan_bench        bench       OWNS scan_bench.cpp USES sw_events sw_scan sw_scan_reference sw_avi_builder)
sw_dependency(structure_bench   bench       OWNS structure_bench.cpp USES sw_core sw_events sw_structure sw_scan sw_avi_builder)
sw_dependency(undo_log_bench    bench       OWNS undo_log_bench.cpp USES sw_core sw_platform sw_undo)
sw_dependency(tags_import_bench bench       OWNS tags_import_bench.cpp USES sw_exthdr_record sw_metaio sw_avi_builder)
sw_dependency(read_floor        bench       OWNS read_floor.cpp USES sw_core)
sw_dependency(clip_fields       bench       OWNS clip_fields.cpp USES sw_core sw_exthdr_record)
sw_dependency(make_bench_tree   bench       OWNS make_bench_tree.cpp USES sw_core sw_avi_builder)
sw_dependency(drop_pages        bench       OWNS drop_pages.cpp)
sw_dependency(edit_floor        bench       OWNS edit_floor.cpp USES sw_core sw_write)
sw_dependency(slow_fs           bench       OWNS slow_fs.cpp)
sw_dependency(storage_probe     bench       OWNS storage_probe.cpp)
sw_dependency(seal_bench        bench       OWNS seal_bench.cpp USES sw_platform sw_seal sw_seal_test_support)
sw_dependency(seal_hash         bench       OWNS seal_hash.cpp USES sw_platform sw_seal)
