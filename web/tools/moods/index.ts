// Moods: the records and their merge, the sync cycle's mood pass, and the mood page.

export * from './moodModel';
export * from './moodSync';
export { MoodPage, type MoodPageProps, type MoodPageCloud } from './MoodPage';
export { MoodPageModule, type MoodPageModuleProps } from './MoodPageModule';
export { portraitRequest } from './WeeklyPortraitTab';
