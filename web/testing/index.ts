// Test support for the interface: the fake host, render helpers, small
// workspace fixtures and time-zone blocks.

export { FakeHost, monitorWithWorkArea, type FakeWindow, type RecordedCall } from './fakeHost';
export { renderWithWorkspace, type WorkspaceRender } from './render';
export { buildTask, buildWorkspace, FIXTURE_NOW } from './workspaceBuilders';
export { describeInTimeZones, testTimeZones } from './timeZones';
export { expectTabsNamePanels, expectTabsRoveWithArrows } from './tabs';
export { expectSaidInKnownRegion, statusRegions } from './liveRegions';
