// The year review: figures from the account's completions and the card that shows them.

export * from './yearReview';
export { YearReviewCard, type YearReviewCardProps } from './YearReviewCard';
export { YearHeatmap, type YearHeatmapProps } from './YearHeatmap';
