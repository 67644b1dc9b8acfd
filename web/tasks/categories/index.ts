// The settings card that manages task categories and subcategories.
export { CategoryManager, type CategoryManagerProps } from './CategoryManager';
