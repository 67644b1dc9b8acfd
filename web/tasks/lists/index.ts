// Task lists as the pages show them: entries, timings, groups and countdowns.
export * from './taskList';
