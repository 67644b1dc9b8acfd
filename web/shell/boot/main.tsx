import { App } from './App';
import { mountPage } from './mountPage';
import '../main.css';

mountPage(<App />);
