// Task dates and form conversions, and the date and time labels of rows and cards.
export * from './taskForms';
export * from './taskLabels';
