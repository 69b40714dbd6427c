// The example wizard's step pages: once a step's page has loaded what it shows,
// it tells the wizard so ("FrameDataLoaded"); a step that never says so counts
// as a page that failed to load, and the wizard falls back to its offline steps.
function tavStepReady() {
  window.addEventListener("load", function () { location.href = "tavcmd://FrameDataLoaded"; });
}
