// The friends page's spaces tab: group spaces and the couple space.

export { SpacesPanel, type SpacesPanelProps } from './SpacesPanel';
export { normalizeSpaceCode } from './spacesState';
