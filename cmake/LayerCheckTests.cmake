# The layer check (cmake/CheckLayers.cmake) over the tree, and the trees of
# Testing/Data/Layers that show it refusing what breaks the order; included by the top-level
# build file when tests are built.
# No file includes a higher layer, an internal header or another library's private header, and
# no build file reaches past a library's Include folder (each library declares its rank with zr_add_library);
# the other tests show the check refusing headers, sources and build files that do.
add_test(NAME Layers.PublicHeaders COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}
                                           -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
add_test(NAME Layers.RefusesUpwardInclude
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/Testing/Data/Layers/UpwardInclude
                 -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
set_tests_properties(Layers.RefusesUpwardInclude PROPERTIES PASS_REGULAR_EXPRESSION "CallsUp.h: includes <Platform/Logger.h> of a higher layer")
add_test(NAME Layers.RefusesInternalInclude
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/Testing/Data/Layers/InternalInclude
                 -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
set_tests_properties(Layers.RefusesInternalInclude PROPERTIES PASS_REGULAR_EXPRESSION "UsesInternal.h: includes the internal header <Data/Internal/NumberConversion.h>")
# A source of the geometry core that reaches up into the shape model, beside a header whose
# includes keep the order.
add_test(NAME Layers.RefusesUpwardIncludeInSource
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/Testing/Data/Layers/SourceUpwardInclude
                 -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
set_tests_properties(Layers.RefusesUpwardIncludeInSource PROPERTIES
  PASS_REGULAR_EXPRESSION "ReachesUp.cpp: includes <ZR/Spatial/Shape/ShapeLayerImpl.h> of a higher layer [(]45 above 44[)]"
  FAIL_REGULAR_EXPRESSION "KeepsOrder.h")
# A library of layer 2 with the platform's headers on its include path (its test target may).
add_test(NAME Layers.RefusesUpwardIncludePath
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/Testing/Data/Layers/IncludePathReach
                 -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
set_tests_properties(Layers.RefusesUpwardIncludePath PROPERTIES
  PASS_REGULAR_EXPRESSION "Outside.Reaching has FrameworkPlatform/Include of a higher layer on its include path [(]30 above 20[)]"
  FAIL_REGULAR_EXPRESSION "Outside.Reaching.Tests")
# The ranks below and beside the shape stack: each file reaches one library above its
# own; the node engine and the interface registry keep the order.
set(ranked_cases
    "RanksServicesBelowCore|ServicesReachCore.cpp: includes <ZR/Core/Exports.h> of a higher layer [(]38 above 37[)]"
    "RanksRuntimeBelowShapes|RuntimeReachesShapes.cpp: includes <ZR/Interfaces/IShapeLayer.h> of a higher layer [(]42 above 40[)]"
    "RanksOutsideStandIns|ComReachesUser.cpp: includes <Outside/User/User.h> of a higher layer [(]25 above 22[)]"
    "RanksMapServicesAboveSqlite|SqliteReachesMapServices.cpp: includes <MapServices/Fetcher.h> of a higher layer [(]42 above 41[)]"
    "KeepsDalvoApart|DalvoReachesFoundation.cpp: includes <Data/Variant.h> of a higher layer [(]10 above 0[)]"
    "RanksProjectionBelowMapServices|ProjectionReachesMapServices.cpp: includes <MapServices/Fetcher.h> of a higher layer [(]42 above 41[)]"
    "RanksCrossSectionBelowArborist|CrossSectionReachesArborist.cpp: includes <Arb/Components/Component.h> of a higher layer [(]70 above 58[)]")
# layer_check_cases(<fixture> <failing regex> "<name>|<expected regex>"...): one refusal of
# the check per case over Testing/Data/Layers/<fixture>, its names added to ranked_tests.
function(layer_check_cases fixture failing)
  set(tests "")
  foreach(case IN LISTS ARGN)
    string(REGEX MATCH "^([^|]+)[|](.*)$" ignored "${case}")
    add_test(NAME Layers.${CMAKE_MATCH_1}
             COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/Testing/Data/Layers/${fixture}
                     -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
    set_tests_properties(Layers.${CMAKE_MATCH_1} PROPERTIES PASS_REGULAR_EXPRESSION "${CMAKE_MATCH_2}"
                                                            FAIL_REGULAR_EXPRESSION "${failing}")
    list(APPEND tests Layers.${CMAKE_MATCH_1})
  endforeach()
  set(ranked_tests ${ranked_tests} ${tests} PARENT_SCOPE)
endfunction()
set(ranked_tests "")
layer_check_cases(RankedLibraries "KeepsOrder" ${ranked_cases})
# A library is reached only through its Include folder: the program reaching the window
# library's sources by name and by path, the window library handing its sources to its
# users, a program linking a target for tests, a library with a higher layer's Include
# folder on its include path, and a header ranked by the folder it lives in (the
# cross-section view's, not by its prefix Graphics/); the program's tests may link the
# target for tests, the program and the controls may include their own headers.
set(face_cases
    "RefusesPrivateHeader|ReachesPrivate.cpp: includes <Window.h>, a private header of FrameworkGui [(]FrameworkGui/Source/Window.h[)]"
    "RefusesPrivateHeaderByPath|ReachesPrivateByPath.cpp: includes <[.][.]/[.][.]/FrameworkGui/Source/Window.h>, a private header of FrameworkGui"
    "RefusesSourcesOnPublicPath|ZR.Gui puts FrameworkGui/Source on its users' include path"
    "RefusesLinkToTestTarget|Arborist.Core links ZR.UI.Internal, a target for tests"
    "RefusesUpwardIncludePathAtEveryRank|ZR.UI has ZR.UI.CrossSection/Include of a higher layer on its include path [(]58 above 56[)]"
    "RanksHeaderByFolder|UiReachesCrossSection.cpp: includes <Graphics/CrossSectionView.h> of a higher layer [(]58 above 56[)]")
layer_check_cases(PublicFaces "KeepsOrder|Arborist.Tests" ${face_cases})
# A library folder with a build file of its own inside another library's folder is a library
# of its own: unranked it is refused, and neither library reaches the other's private headers
# (the components and the 3-D viewer nested in them, ranked apart, likewise); each library's
# own headers stay its own.
set(nested_cases
    "RefusesUnrankedNestedLibrary|Source/Private/UI/Nested/CMakeLists.txt: the folder of ZR.UI.Nested lies inside the library folder Source/Private/UI and has no layer of its own"
    "RefusesNestedLibrarysPrivateHeader|UiReachesNested.cpp: includes <Hidden.h>, a private header of Source/Private/UI/Nested [(]"
    "RefusesEnclosingLibrarysPrivateHeader|NestedReachesUi.cpp: includes <Controls.h>, a private header of Source/Private/UI [(]"
    "RefusesRankedNestedLibrarysPrivateHeader|ComponentsReachViewer.cpp: includes <ViewerScene.h>, a private header of Arborist/Components/Viewer3D [(]")
layer_check_cases(NestedLibrary "KeepsOrder" ${nested_cases})
# A private folder behind a folder variable: one set from the tree's top, one handed down
# from the build file above, one in a list of folders; a library's own folder behind a
# variable is its own.
set(variable_cases
    "RefusesPrivatePathBehindATopFolderVariable|Arborist.TopFolder has FrameworkGui/Source, a private folder of another library"
    "RefusesPrivatePathBehindAnInheritedVariable|Arborist.Inherited has FrameworkGui/Source, a private folder of another library"
    "RefusesPrivatePathInAFolderList|Arborist.Listed has FrameworkGui/Source, a private folder of another library")
layer_check_cases(FolderVariables "KeepsOrder|ZR.Gui" ${variable_cases})
# DEVELOPER-NOTES.md's table of the tree's order: a row below one that stands higher, a row
# whose ranks are not its libraries', a row without libraries, a ranked folder without a row.
set(order_cases
    "RefusesTreeOrderOutOfOrder|lists FrameworkCore [(]0-0[)] after Foundation [(]10-10[)], which stands higher"
    "RefusesTreeOrderWrongRanks|gives FrameworkPlatform ranks 31-31, its libraries stand at 30"
    "RefusesTreeOrderEmptyRow|names Isolines, which holds no ranked library"
    "RefusesTreeOrderMissingRow|has no row for Outside/System")
layer_check_cases(TreeOrder "KeepsOrder" ${order_cases})
# A library's README under the four headings, naming only files that are there: one without its
# last heading, naming a source and a note that are gone (the source beside it is there).
set(readme_cases
    "RefusesReadmeWithoutHeading|Source/Private/Spatial/Relations/README.md: no heading \"## Where its tests are\""
    "RefusesReadmeNamingMissingSource|README.md: names Source/SpatialRelate.cpp, which is not in the tree"
    "RefusesReadmeLinkingMissingNote|README.md: names Notes/Relations.md, which is not in the tree")
layer_check_cases(Readmes "KeepsOrder" ${readme_cases})
# A drawing source casting down to the shape model's shape is refused, by dynamic_cast and by
# Core::DownCast; the same cast under a comment that says the type is published, and the shape
# model's own cast, pass.
layer_check_cases(ImplCasts "CastsDown.cpp:1[0-9]|ShapeObjectImpl.h:"
                  "RefusesDowncastToAnotherLibrarysImpl|CastsDown.cpp:8: casts to ShapeObjectImpl of ZR.Shape [(]reach it through"
                  "RefusesCoreDownCastToAnotherLibrarysImpl|CastsDown.cpp:23: casts to ShapeObjectImpl of ZR.Shape")
# zr_add_library and zr_ranked_folder check their arguments: each case of
# Testing/Data/Layers/AddLibrary/refuse.cmake is refused with its reason.
set(declaration_cases
    "NoType|zr_add_library[(]Zr.NoType[)]: give one of"
    "TwoTypes|zr_add_library[(]Zr.TwoTypes[)]: give one of"
    "UnknownArgument|zr_add_library[(]Zr.Unknown[)]: unknown arguments RANKED"
    "RankNotANumber|zr_add_library[(]Zr.Rank[)]: RANK high is not a number"
    "PrefixWithoutRank|zr_add_library[(]Zr.Prefix[)]: FOLDER and PREFIX need a RANK"
    "PrefixNotAFolderOrHeader|zr_add_library[(]Zr.Prefix[)]: PREFIX Zr is neither"
    "MissingFolder|zr_add_library[(]Zr.Folder[)]: the folder Gone does not exist"
    "MissingSource|zr_add_library[(]Zr.Source[)]: the source.*AddLibrary/Gone.cpp does not exist"
    "NoSources|zr_add_library[(]Zr.Empty[)]: no SOURCES"
    "InterfaceWithSources|zr_add_library[(]Zr.Headers[)]: an INTERFACE library has no SOURCES"
    "MapOfStatic|zr_add_library[(]Zr.Map[)]: a MAP is for a SHARED library"
    "RankedFolderWithoutRank|zr_ranked_folder[(][.][)]: give the folders and their RANK")
foreach(case IN LISTS declaration_cases)
  string(REGEX MATCH "^([^|]+)[|](.*)$" ignored "${case}")
  add_test(NAME Layers.DeclarationRefuses${CMAKE_MATCH_1}
           COMMAND ${CMAKE_COMMAND} -DCASE=${CMAKE_MATCH_1} -P ${CMAKE_SOURCE_DIR}/Testing/Data/Layers/AddLibrary/refuse.cmake
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/Testing/Data/Layers/AddLibrary)
  set_tests_properties(Layers.DeclarationRefuses${CMAKE_MATCH_1} PROPERTIES PASS_REGULAR_EXPRESSION "${CMAKE_MATCH_2}"
                                                                           FAIL_REGULAR_EXPRESSION "was not refused")
  list(APPEND ranked_tests Layers.DeclarationRefuses${CMAKE_MATCH_1})
endforeach()
# A source in a folder that the table does not rank is refused, so that every source is
# checked; a public header there is checked by its prefix and passes.
add_test(NAME Layers.RefusesUnrankedFolder
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/Testing/Data/Layers/UnrankedFolder
                 -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
set_tests_properties(Layers.RefusesUnrankedFolder PROPERTIES
  PASS_REGULAR_EXPRESSION "Unlisted.cpp: its folder has no layer"
  FAIL_REGULAR_EXPRESSION "KeepsOrder")
set_tests_properties(Layers.PublicHeaders Layers.RefusesUpwardInclude Layers.RefusesInternalInclude
                     Layers.RefusesUpwardIncludeInSource Layers.RefusesUpwardIncludePath Layers.RefusesUnrankedFolder
                     ${ranked_tests} PROPERTIES LABELS Layers)
