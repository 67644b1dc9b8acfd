// The diary: the journal model, its exchange with the backend (the sync cycle's diary pass) and the panel.

export * from './diaryModel';
export * from './diarySync';
export * from './diaryPhotos';
export { DiaryPanel, type DiaryPanelProps } from './DiaryPanel';
